#pragma once

#include <QString>
#include <QStringList>

namespace sw::sync {

// Whether a retrieval's data can be stored, asked before the site is told anything that
// changes its state. Each problem is one sentence that says what to fix.

// The program folder (kept files), the data folder and its html folder must be folders
// in which a file can be created; orders, customers, invoice_notes and invoice_result
// must open in the engine, be writable, carry every column and index of their
// definition. Empty when everything is in order. Never changes a table.
QStringList storageProblems(const QString &programFolder, const QString &dataFolder);

// Takes the group's and others' access to the data folder and its html folder away:
// they hold card numbers, shoppers' passwords and their addresses. The program does not
// create these folders; an installation may have made them readable by everyone.
// Folders that are missing or not this user's are left alone.
void restrictDataFolders(const QString &dataFolder);

// The disk room a data reply of `replyBytes` needs: twice its size in the data folder
// (the tables and pages) and once in the program folder (the kept files). Empty when
// `available` bytes are enough, else the sentence to show.
QString roomProblem(qint64 available, qint64 replyBytes, const QString &folder);
// The same for the folder's actual disk.
QString roomProblem(const QString &folder, qint64 replyBytes);

} // namespace sw::sync
