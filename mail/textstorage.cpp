/*
 * Finds out whether texts can be stored in a table by converting them to the table's code page and
 * back. The code page number is read from the table itself, then each text is tested whole, and
 * only a text that fails is searched character by character for the one to name.
 */
#include "mail/textstorage.h"

#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/paradox/codepage.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <exception>

namespace sw::mail {

namespace {

bool survives(const pdx::CodePage &codePage, const QString &text)
{
    const std::string utf8 = text.toStdString();
    const std::string stored = codePage.fromUtf8(utf8);
    const auto *bytes = reinterpret_cast<const std::byte *>(stored.data());
    return codePage.toUtf8({bytes, stored.size()}) == utf8;
}

} // namespace

QString codePageRefusal(const QString &folder, const QString &tableName, const QList<LabelledText> &texts)
{
    int number = 0;
    try {
        const auto database = store::databaseFor(folder);
        number = database->open(tableName.toStdString())->codePage();
    } catch (const store::DatasetError &) {
        // Passed on unchanged; the handler below turns other exceptions into the one type callers
        // are told to expect.
        throw;
    } catch (const std::exception &e) {
        throw store::DatasetError(QString::fromUtf8(e.what()).toStdString());
    }
    const pdx::CodePage codePage(number);
    for (const auto &[label, text] : texts) {
        if (survives(codePage, text))
            continue;
        // Name the first character that does not survive on its own.
        for (qsizetype i = 0; i < text.size();) {
            // A character outside the basic plane takes two QChars and must be tested as a pair.
            // For "a" followed by an emoji, i goes 0, 1, 3.
            const qsizetype width = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            const QString character = text.mid(i, width);
            if (!survives(codePage, character)) {
                return QStringLiteral("The %1 holds the character \"%2\", which the database cannot store "
                                      "(its tables use code page %3). Please remove or replace it; nothing was saved.")
                    .arg(label, character)
                    .arg(number);
            }
            i += width;
        }
    }
    return {};
}

} // namespace sw::mail
