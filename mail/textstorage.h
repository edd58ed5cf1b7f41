#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace sw::mail {

// A named text about to be stored ("Subject", the text typed).
using LabelledText = std::pair<QString, QString>;

// Tables keep their text in a single-byte (or double-byte) code page, and the engine
// would quietly store a "?" for a character the code page lacks. Letters and templates
// are checked first instead: returns, for the first text holding such a character, a
// sentence for the merchant naming the field and the character; empty text when the
// table can hold everything. Raises store::DatasetError when the table cannot be read.
QString codePageRefusal(const QString &folder, const QString &tableName, const QList<LabelledText> &texts);

} // namespace sw::mail
