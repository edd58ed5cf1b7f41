#pragma once

// The vocabularies stored in the orders table: order states (ORDERSTATE) and payment
// methods (METHOD), with the site's one-digit method codes. One home for each text;
// windows, the data module and the order import take them from here. Texts compare
// exactly (case and blanks count) everywhere but in the Orders View's filters.

#include <array>
#include <string_view>

namespace sw::vocabulary {

// Order states. Any state may follow any other; an order also carries whatever text
// the site delivered (AutoVoid only ever arrives that way).
inline constexpr std::string_view kStateNew = "New";
inline constexpr std::string_view kStatePaymentReceived = "Payment Received";
inline constexpr std::string_view kStateStatusPending = "Status Pending";
inline constexpr std::string_view kStatePartiallyShipped = "Partially Shipped";
inline constexpr std::string_view kStateShipped = "Shipped";
inline constexpr std::string_view kStateComplete = "Complete";
inline constexpr std::string_view kStateVoid = "Void";
inline constexpr std::string_view kStateAutoVoid = "AutoVoid";

inline constexpr std::array<std::string_view, 8> kOrderStates = {
    kStateNew,     kStatePaymentReceived, kStateStatusPending, kStatePartiallyShipped,
    kStateShipped, kStateComplete,        kStateVoid,          kStateAutoVoid,
};

// Payment methods as stored in METHOD.
inline constexpr std::string_view kMethodCreditCard = "Credit Card";
inline constexpr std::string_view kMethodCreditCardByPhone = "Credit Card by Phone";
inline constexpr std::string_view kMethodCod = "COD";
inline constexpr std::string_view kMethodPurchaseOrder = "Purchase Order";
inline constexpr std::string_view kMethodRemoteCreditCard = "Remote Credit Card";
inline constexpr std::string_view kMethodMailPayment = "Mail Payment";
// Stored for a site code outside 1 to 6; no command offers it.
inline constexpr std::string_view kMethodUnknown = "Unknown";

struct PaymentMethod {
    std::string_view text;       // as stored in METHOD
    char siteCode;               // the digit the site sends for it
    std::string_view menuEntry;  // its entry under "Change Payment Method To"
};

// The methods a merchant can choose, in menu order. The menu spells one of them with a
// capital "By"; the stored text does not.
inline constexpr std::array<PaymentMethod, 6> kPaymentMethods = {{
    {kMethodCreditCard, '1', "Credit Card"},
    {kMethodCreditCardByPhone, '2', "Credit Card By Phone"},
    {kMethodCod, '3', "COD"},
    {kMethodPurchaseOrder, '4', "Purchase Order"},
    {kMethodRemoteCreditCard, '5', "Remote Credit Card"},
    {kMethodMailPayment, '6', "Mail Payment"},
}};

// The METHOD text for a site code the caller has already trimmed: one of the six
// methods for "1" to "6", kMethodUnknown for anything else (an empty code included).
std::string_view methodForSiteCode(std::string_view trimmedCode);

// A card method is one whose text contains "Credit Card" (case counts): the card
// pop-up applies to it.
bool isCardMethod(std::string_view method);

}  // namespace sw::vocabulary
