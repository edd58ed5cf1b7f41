/*
 * Turns JSON bytes into a pdx::TableDef, or throws at the first problem found, so a caller never
 * receives a half-filled definition. tableDefFromJson parses the document and passes each element
 * of its two arrays to fieldFrom or indexFrom. These read through the typed member helpers, which
 * reject a wrong JSON type instead of converting it. Each object has its keys checked before its
 * members are read. Whether the values make sense together, such as an index naming a field that
 * exists, is not examined here.
 */
#include "tools/swtable/tabledefinition.h"

#include "store/paradox/format.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cmath>
#include <limits>

namespace sw::tools {

namespace {

// Because this never returns, code after a check can rely on it having passed, as fieldFrom does
// when it dereferences type.
[[noreturn]] void fail(const QString &what)
{
    throw DefinitionError(what.toStdString());
}

// The accepted keys are listed apart from the code that reads them, so a new member must be added
// in both places or it is refused.
void onlyKnownKeys(const QJsonObject &object, const QSet<QString> &known, const QString &where)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key()))
            fail(where + ": unknown member \"" + it.key() + "\"");
}

// Only an absent key yields the fallback; an explicit null is not undefined and is refused.
int integerMember(const QJsonObject &object, const QString &key, const QString &where, int fallback)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return fallback;
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    // The range test must precede the cast, since converting an out-of-range double to int is
    // undefined behaviour. 16 and 16.0 pass; 16.5, -1, "16" and 2147483648 fail.
    if (!v.isDouble() || d != std::floor(d) || d < 0 || d > std::numeric_limits<int>::max())
        fail(where + ": \"" + key + "\" must be a whole number of 0 or more");
    return int(d);
}

bool boolMember(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return false;
    if (!v.isBool())
        fail(where + ": \"" + key + "\" must be true or false");
    return v.toBool();
}

std::string stringMember(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue v = object.value(key);
    if (!v.isString() || v.toString().isEmpty())
        fail(where + ": \"" + key + "\" must be a non-empty string");
    return v.toString().toStdString();
}

QJsonArray arrayMember(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue v = object.value(key);
    if (!v.isArray())
        fail(where + ": \"" + key + "\" must be an array");
    return v.toArray();
}

pdx::FieldDef fieldFrom(const QJsonValue &value, int number)
{
    const QString where = "field " + QString::number(number);
    if (!value.isObject())
        fail(where + " must be an object");
    const QJsonObject object = value.toObject();
    onlyKnownKeys(object, {"name", "type", "size"}, where);
    pdx::FieldDef field;
    field.name = stringMember(object, "name", where);
    const std::string letter = stringMember(object, "type", where);
    // The length is counted in UTF-8 bytes, so "é" (two bytes) is rejected here just like "AB".
    const std::optional<pdx::FieldType> type = letter.size() == 1 ? pdx::fieldTypeFromLetter(letter[0]) : std::nullopt;
    if (!type)
        fail(where + " (" + QString::fromStdString(field.name) + "): unknown type \"" + QString::fromStdString(letter)
             + "\"; use one of A D S I $ N L M B F O G T @ + # Y");
    field.type = *type;
    // An omitted size becomes 0, the same as an explicit 0.
    field.size = integerMember(object, "size", where, 0);
    return field;
}

pdx::IndexDef indexFrom(const QJsonValue &value, int number)
{
    const QString where = "index " + QString::number(number);
    if (!value.isObject())
        fail(where + " must be an object");
    const QJsonObject object = value.toObject();
    onlyKnownKeys(object, {"name", "fields", "primary", "unique", "descending", "caseInsensitive"}, where);
    pdx::IndexDef index;
    index.name = stringMember(object, "name", where);
    const QJsonArray fields = arrayMember(object, "fields", where);
    if (fields.isEmpty())
        fail(where + ": \"fields\" must name at least one field");
    for (const QJsonValue &f : fields) {
        if (!f.isString() || f.toString().isEmpty())
            fail(where + ": \"fields\" must hold field names");
        // Keeps the order given in the JSON; repeated names are not filtered out.
        index.fields.push_back(f.toString().toStdString());
    }
    index.primary = boolMember(object, "primary", where);
    index.unique = boolMember(object, "unique", where);
    index.descending = boolMember(object, "descending", where);
    index.caseInsensitive = boolMember(object, "caseInsensitive", where);
    return index;
}

}  // namespace

pdx::TableDef tableDefFromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Tested before isObject() so that malformed text is reported with its offset; valid JSON such
    // as [] gets the next message instead.
    if (error.error != QJsonParseError::NoError)
        fail("not valid JSON at offset " + QString::number(error.offset) + ": " + error.errorString());
    if (!document.isObject())
        fail("the definition must be a JSON object");
    const QJsonObject object = document.object();
    onlyKnownKeys(object, {"fields", "indexes", "blockSize", "level", "codePage", "sortOrder"}, "the definition");

    pdx::TableDef def;
    const QJsonArray fields = arrayMember(object, "fields", "the definition");
    if (fields.isEmpty())
        fail("the definition needs at least one field");
    // Messages count from 1: the element at i = 2 is "field 3".
    for (int i = 0; i < fields.size(); ++i)
        def.fields.push_back(fieldFrom(fields.at(i), i + 1));
    if (object.contains("indexes")) {
        const QJsonArray indexes = arrayMember(object, "indexes", "the definition");
        for (int i = 0; i < indexes.size(); ++i)
            def.indexes.push_back(indexFrom(indexes.at(i), i + 1));
    }
    def.blockSize = integerMember(object, "blockSize", "the definition", 0);
    def.level = integerMember(object, "level", "the definition", 0);
    // The fallback is the value def already holds, so omitting the key keeps TableDef's own
    // default.
    def.codePage = integerMember(object, "codePage", "the definition", def.codePage);
    // stringMember refuses a missing key, so this guard is what makes the member optional.
    if (object.contains("sortOrder"))
        def.sortOrder = stringMember(object, "sortOrder", "the definition");
    return def;
}

}  // namespace sw::tools
