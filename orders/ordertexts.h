#pragma once

// The fields of orders.DB and its detail tables that the order windows read and write,
// and the texts those windows show. Two line breaks ("\n\n", how Qt message boxes break
// lines) part the paragraphs of a message.

namespace sw::orders {

inline constexpr char kInv[] = "INV";
inline constexpr char kCustId[] = "CUSTID";
inline constexpr char kIDate[] = "IDATE";
inline constexpr char kTotal[] = "TOTAL";
inline constexpr char kOrderState[] = "ORDERSTATE";
inline constexpr char kLastMarked[] = "LASTMARKED";
inline constexpr char kMethod[] = "METHOD";
inline constexpr char kCardNum[] = "CARDNUM";
inline constexpr char kCardType[] = "CARDTYPE";
inline constexpr char kName[] = "NAME";
inline constexpr char kCompany[] = "COMPANY";
inline constexpr char kEmail[] = "EMAIL";

// The folder of invoice pages inside the data folder, a page's name after its invoice
// number, and the page shown for an order without one (in the program's folder).
inline constexpr char kHtmlFolder[] = "html";
inline constexpr char kPageSuffix[] = "inv.html";
inline constexpr char kNullPage[] = "null.html";
// The card list of the card-type box, in the data folder.
inline constexpr char kCardListFile[] = "ccitems.txt";

// Orders View.
inline constexpr char kCustomReservedMessage[] =
    "This view is not available manually, it is reserved for internal functions.";
inline constexpr char kCloseQuestion[] = "Are you sure you want to close the Orders View window?";
inline constexpr char kDeleteWarning[] =
    "You are about to delete this order. Once you delete the order you can not retrieve it again, it will be "
    "permanently deleted and unrecoverable.\n\nAre you sure you want to delete this order?";
inline constexpr char kNotNewReceivePayment[] =
    "This item is not \"New\", are you sure you want to do this?\n\nThe only reason for doing this is to update or "
    "preview the payment information.";
inline constexpr char kChangePriceNotNew[] = "This order is not \"New\"! Are you sure you want to change the price?";
inline constexpr char kShipNew[] = "This order is marked \"New\", are you sure you want to start the Shipping Wizard?";
inline constexpr char kShipComplete[] =
    "This order is marked \"Complete\", are you sure you want to start the Shipping Wizard?";
inline constexpr char kShipVoid[] = "This order is marked \"Void\", are you sure you want to start the Shipping Wizard?";
inline constexpr char kShipShipped[] =
    "This has already been marked \"Shipped\", are you sure you want to start the Shipping Wizard?";
inline constexpr char kCompleteAlready[] =
    "This item has already been marked \"Complete\", are you sure you want to do this?";
inline constexpr char kNoSearchMatch[] = "No order in this view matches \"%1\".";
inline constexpr char kCustomerPopUpMissing[] = "The customer pop-up is not part of this version of Shopwarden.";
inline constexpr char kSendLetterMissing[] = "Letters are not part of this version of Shopwarden.";

// Payment dialogs.
inline constexpr char kMoveToPaymentReceived[] =
    "Move the order to the \"Payment Received\" list (strongly recommended).";
inline constexpr char kRevertToPaymentReceived[] = "Do you want to revert back to \"Payment Received\"?";
inline constexpr char kReformatQuestion[] = "Reformat credit card number to a more readable format?";
inline constexpr char kNoDigitsMessage[] =
    "The card number holds no digits, so there is nothing to reformat; it was left as it is.";

// Shipping Wizard and Complete Order.
inline constexpr char kNoShippingRecords[] =
    "You did not enter any shipping records, are you sure you want to complete this entry?";
inline constexpr char kTemplateLacksShippingTag[] =
    "You have entries in the shipping log, but the selected Tessiva Template does not contain the required "
    "%ts_shipping_info_structure% Tessiva. This means that the shipping information structure can not be sent to "
    "this shopper.";
inline constexpr char kMessageAddedToOutBox[] = "A message has been added to the OutBox";
// Shown after the reason when the Shipping Wizard could not mark the order (%1: the
// state it was to get).
inline constexpr char kOrderNotMarked[] =
    "The order could not be marked \"%1\", so the Shipping Wizard stays open. Your shipping records are kept, and "
    "no letter from this attempt is left in the OutBox.\n\nMend the cause and press OK again, or press Cancel.";
inline constexpr char kOrderNotMarkedLetterLeft[] =
    "The order could not be marked \"%1\", so the Shipping Wizard stays open. Your shipping records are kept, but "
    "the letter of this attempt could not be taken back out of the OutBox.\n\nDelete it in the OutBox before you "
    "press OK again, or the shopper gets two letters.";

// Help topics.
inline constexpr int kOrdersViewTopic = 42;
inline constexpr int kShippingWizardTopic = 33;
inline constexpr int kCompleteOrderTopic = 41;
inline constexpr int kReceivePaymentTopic = 1057;
inline constexpr int kPhonePaymentTopic = 31;
inline constexpr int kCreditCardPopUpTopic = 1052;
inline constexpr int kChangePriceTopic = 32;
inline constexpr int kOrderNotesTopic = 34;
inline constexpr int kStatusPendingTopic = 36;
inline constexpr int kVoidOrderTopic = 35;
inline constexpr int kShippingLogTopic = 37;

} // namespace sw::orders
