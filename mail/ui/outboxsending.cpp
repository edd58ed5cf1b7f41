#include "mail/ui/outboxsending.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "mail/delivery.h"
#include "mail/ui/toutboxform.h"

namespace sw::mail {

void sendOutBox(TOUTBOXFORM &form, const Settings &settings, Prompts &prompts, const QString &folder)
{
    const QList<OutBoxLetter> letters = lettersShownIn(form.core().table());
    if (letters.isEmpty())
        return;
    OutBoxDelivery delivery(folder, SmtpAccount::fromSettings(settings));
    QObject::connect(&delivery, &OutBoxDelivery::trail, &form, &TOUTBOXFORM::showTrail);
    QObject::connect(&delivery, &OutBoxDelivery::progress, &form, &TOUTBOXFORM::showProgress);
    form.setSending(true);
    OutBoxDelivery::Result result;
    try {
        result = delivery.run(letters);
    } catch (const std::exception &e) {
        result = {OutBoxDelivery::Outcome::Stopped, 0, QString::fromUtf8(e.what()), {}};
    }
    form.setSending(false);
    if (result.outcome != OutBoxDelivery::Outcome::AllSent) {
        prompts.error(result.error);
        return;
    }
    if (!form.core().hasLetters()) {
        prompts.notice(QString::fromLatin1(kOutBoxEmptyMessage));
        form.close();
    }
}

} // namespace sw::mail
