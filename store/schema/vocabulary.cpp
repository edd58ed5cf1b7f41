/*
 * Turns a site's payment code into its stored text by scanning kPaymentMethods, and recognises
 * card methods by their wording.
 */
#include "store/schema/vocabulary.h"

namespace sw::vocabulary {

std::string_view methodForSiteCode(std::string_view trimmedCode)
{
    // The length test keeps an empty code from being indexed and "12" from passing as '1'.
    if (trimmedCode.size() == 1)
        for (const PaymentMethod &m : kPaymentMethods)
            if (m.siteCode == trimmedCode[0])
                return m.text;
    return kMethodUnknown;
}

bool isCardMethod(std::string_view method) { return method.find(kMethodCreditCard) != std::string_view::npos; }

}  // namespace sw::vocabulary
