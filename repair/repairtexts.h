#pragma once

// Every text the repair utility shows or prints, and its two table lists: one home, so
// the window, the console run and the tests use the same words.

#include <array>

namespace sw::repair {

inline constexpr char kApplicationTitle[] = "Shopwarden Database Repair Utility";
inline constexpr char kVersionText[] = "Version 3.0";
inline constexpr char kAlreadyRunning[] =
    "This program can not be run!\n\n"
    "The database repair utility is already running or Shopwarden is open. If the database repair "
    "utility is not already running you must close Shopwarden before starting it.";

inline constexpr char kReady[] = "Ready.";
inline constexpr char kNotFoundSuffix[] = " was not found!";
inline constexpr char kAnalyzing[] = "Shopwarden is going to analyze your databases for compatibility.";
inline constexpr char kChecking[] = "Checking: ";
inline constexpr char kUpgrading[] = "Upgrading ";
inline constexpr char kUpgradeQuestionStart[] = "Shopwarden Database Repair Utility must upgrade your databases in ";
// Between the two: the folder and "*.*" in the platform's notation.
inline constexpr char kUpgradeQuestionEnd[] =
    ". It is strongly recommended that you back up these databases first.\n\n"
    "Would you like to upgrade anyway?";
inline constexpr char kUpgradeComplete[] =
    "The database upgrade is complete!\n\nWould you like to run the standard repair and performance process?";
inline constexpr char kCompatible[] = "Compatibility check process complete, your databases are compatible.";
inline constexpr char kRepairQuestion[] =
    "About to run the standard repair and performance process; depending on the size of your database this "
    "may take several minutes. Would you like to continue?";
inline constexpr char kFillFailed[] = "Error Filling table structure";
inline constexpr char kRebuildSucceeded[] = "Rebuild was successful.";
inline constexpr char kRebuildFailed[] = "Rebuild was not successful.";
inline constexpr char kMonthly[] = "You should run the database repair utility at least once a month.";

inline constexpr char kLocalShareNode[] = "\\SYSTEM\\INIT\\";
inline constexpr char kLocalShareEntry[] = "LOCAL SHARE";
inline constexpr char kLocalShareTrue[] = "New Setting: LOCALSHARE=TRUE";
inline constexpr char kLocalShareFalse[] = "New Setting: LOCALSHARE=FALSE";
inline constexpr char kEntryNotFoundSuffix[] = " entry was not found in configuration file";

// Beyond the classic run: the dated backup and the report.
inline constexpr char kBackingUp[] = "Backing up the data folder to ";
inline constexpr char kBackupFailed[] = "The data folder could not be backed up, so nothing was changed. ";
inline constexpr char kNoRoom[] = "There is not enough free disk space for a backup of the data folder";
inline constexpr char kBackupPlace[] = " Backup: ";
inline constexpr char kStopped[] = "The run was stopped; the tables not yet processed are unchanged.";
// A damaged log of changes: the live one (kept aside when the tables are next opened)
// and copies kept earlier. %1: the file, %2: the number of saved changes.
inline constexpr char kDamagedLiveLog[] =
    "The log of recent changes %1 is damaged: %2 saved change(s) recorded after the damage cannot be applied to "
    "the tables. The log will be kept beside the tables when they are opened.";
inline constexpr char kDamagedKeptLog[] =
    "A damaged log of changes was kept as %1: %2 saved change(s) in it could not be applied to the tables.";
inline constexpr char kDamagedLogAdvice[] =
    "The tables hold everything saved before the damage. Check the orders and letters of the session before it.";

// The tables, in the order the repair pass processes them.
inline constexpr std::array<const char *, 18> kDatabaseNames = {
    "customersnotes.db", "form_letters.DB", "customers.DB",  "gift.db",      "invoice_notes.DB",
    "merchantaccounts.DB", "outbox.DB",     "coupons.DB",    "sentitems.DB", "shipit.DB",
    "shipitext.DB",      "shipped_info.DB", "smarttaxes.DB", "taxes.DB",     "orders.DB",
    "todo.DB",           "currency_conversion.db", "invoice_result.db"};

// The tables whose order-date field had the old name.
inline constexpr std::array<const char *, 6> kUpgradeNames = {"orders.db",  "todo.db",      "invoice_notes.db",
                                                              "outbox.db", "sentitems.db", "shipped_info.db"};
inline constexpr char kOldDateField[] = "DATE";
inline constexpr char kNewDateField[] = "IDATE";

// Names of the working tables the table utility is given.
inline constexpr char kDriverName[] = "PARADOX";
inline constexpr char kVerifyTable[] = "VERIFY.DB";
inline constexpr char kRebuildErrorTable[] = "Rebuild.DB";
inline constexpr char kBackupTable[] = "Backup.Db";
inline constexpr char kKeyViolTable[] = "KEYVIOL.DB";
inline constexpr char kProblemTable[] = "PROBLEM.DB";

} // namespace sw::repair

namespace sw::repair {

// The help page of the repair utility (F1 in its window).
inline constexpr int kHelpTopic = 62;

} // namespace sw::repair
