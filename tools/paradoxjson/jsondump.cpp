/*
 * Turns a table into one JSON document: facts about the file, its fields and indexes, then the
 * records. describeTable() gathers the facts, and writeJsonDump() writes them, then has
 * forEachRow() walk the records and writeValue() render each cell by its field type. The text
 * leaves in pieces through a sink, so it need not be held whole; dumpJson() joins the pieces into
 * one string. Field order ties the parts together: a row's values stand in the order of the
 * "fields" array.
 */
#include "tools/paradoxjson/jsondump.h"

#include "store/paradox/bytes.h"
#include "store/paradox/tableimpl.h"
#include "tools/paradoxjson/jsonvalues.h"

#include <algorithm>
#include <cstring>

namespace sw::pdx {

namespace {

namespace td = sw::tabledump;

constexpr std::size_t kGraphicPrefixSize = 8;

std::span<const std::uint8_t> asBytes(const std::string &s)
{
    // Only a view: the string must outlive the span. A temporary does so until the end of the full
    // expression it is passed in.
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

std::string hexOf(const Value &v)
{
    const std::vector<std::byte> bytes = v.bytes();
    return td::hexLower({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()});
}

void writeValue(td::JsonWriter &json, const Field &field, const Value &v)
{
    // Null comes first, so that an empty cell gives JSON null whatever its type, rather than a
    // zero or an empty string.
    if (v.isNull()) {
        json.null();
        return;
    }
    // A field whose size the codec could not take comes back as raw bytes, whatever
    // its type says; it is shown as hex rather than misread.
    if (v.kind() == Value::Kind::Bytes && field.type != FieldType::Bytes) {
        json.string(hexOf(v));
        return;
    }
    switch (field.type) {
    case FieldType::Alpha:
    case FieldType::Memo:
        json.string(v.text());
        return;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        json.integer(v.toInt());
        return;
    case FieldType::Number:
    case FieldType::Money:
        json.number(v.toDouble());
        return;
    case FieldType::Date:
        json.string(td::formatDate(v.dayNumber()));
        return;
    case FieldType::Time:
        json.string(td::formatTime(v.msOfDay()));
        return;
    case FieldType::Timestamp:
        json.string(td::formatTimestamp(v.timestampMs()));
        return;
    case FieldType::Logical:
        json.boolean(v.toBool());
        return;
    case FieldType::Bcd: {
        // The canonical form depends on the field's size byte; text that canonicalDecimal() cannot
        // convert goes out unchanged.
        const std::optional<std::string> canonical = td::canonicalDecimal(v.text(), field.sizeByte);
        json.string(canonical ? *canonical : v.text());
        return;
    }
    case FieldType::Bytes:
        json.string(hexOf(v));
        return;
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        json.blob(asBytes(v.text()));
        return;
    }
    // Reached when the type matches none of the cases; hex keeps the content visible.
    json.string(hexOf(v));
}

}  // namespace

TableFacts describeTable(Table &table)
{
    Table::Impl &impl = table.impl();
    const std::uint32_t records = table.recordCount();  // refreshes the header first
    const FileHeader &h = impl.dbFile->header();
    const CodePage &codePage = *impl.codePage;

    TableFacts facts;
    facts.file = table.name();
    facts.versionByte = h.version;
    facts.version = std::string(td::levelFromVersionByte(h.version).value_or("?"));
    facts.keyed = table.keyed();
    facts.recordSize = h.recordSize;
    facts.blockSize = h.blockSize();
    facts.recordCount = records;
    facts.primaryKeyFields = h.keyFields;
    facts.sortOrder = h.sortOrder;
    facts.sortOrderId = h.sortOrderId;
    // Left unset when there is no data header, which the dump shows as null. textCodePage is
    // filled regardless, from the code page the names are decoded with.
    if (h.dataHeader)
        facts.codePage = h.codePage;
    facts.textCodePage = codePage.number();
    facts.encrypted = h.encryptionKey() != 0;

    // Names are held in the table's code page, while JSON needs UTF-8.
    auto nameOf = [&](const std::string &raw) {
        return codePage.toUtf8({reinterpret_cast<const std::byte *>(raw.data()), raw.size()});
    };
    bool hasAutoInc = false;
    for (const Field &f : table.fields()) {
        facts.fields.push_back({nameOf(f.name), fieldTypeLetter(f.type), f.sizeByte, f.size});
        hasAutoInc = hasAutoInc || f.type == FieldType::AutoInc;
    }
    // Copied only when a field of that type was found, so null in the dump means the table has no
    // auto-increment field.
    if (hasAutoInc)
        facts.autoInc = h.autoInc;

    for (const IndexInfo &info : table.indexes()) {
        IndexFacts index;
        index.name = nameOf(info.name);
        index.fileName = info.fileName;
        // Field numbers count from zero here and look up names in facts.fields, which must be
        // filled by now. A number outside that list does not fail but shows as a one-based
        // placeholder: 7 in a table of five fields gives "#8".
        for (const int f : info.fields)
            index.fields.push_back(f >= 0 && f < int(facts.fields.size()) ? facts.fields[std::size_t(f)].name
                                                                        : "#" + std::to_string(f + 1));
        index.maintained = info.maintained;
        index.unique = info.unique;
        index.descending = info.descending;
        index.caseInsensitive = info.caseInsensitive;
        index.usable = info.usable;
        facts.indexes.push_back(std::move(index));
    }
    return facts;
}

void forEachRow(Table &table, const std::function<bool(const Row &row)> &fn)
{
    const std::vector<Field> &fields = table.fields();
    // The record and the row are reused for each record scanned, so `fn` must copy whatever it
    // wants to keep after it returns.
    Record record;
    Row row;
    table.scan([&](std::span<const std::byte> bytes) {
        record.bytes.assign(bytes.begin(), bytes.end());
        row = table.row(record);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field &f = fields[i];
            if (f.type != FieldType::Graphic || row[i].isNull())
                continue;
            // Only a value kept in the .MB carries the prefix; a short one in the
            // record's leader is the picture as stored.
            const std::size_t leader = std::size_t(f.size) - kBlobPointerSize;
            // The leader is the field without its blob pointer, and the length stands four bytes
            // into that pointer. With a leader of 16, a length of 12 means the value sits in the
            // record and stays whole; a length of 500 means it came from the .MB, and its 500
            // bytes lose the first 8, leaving 492.
            const std::uint32_t storedLength = getU32(bytes.data() + f.offset + leader + 4);
            const std::vector<std::byte> data = row[i].bytes();
            if (storedLength > leader && data.size() >= kGraphicPrefixSize)
                row[i] = Value::fromBlob({data.begin() + kGraphicPrefixSize, data.end()});
        }
        return fn(row);
    });
}

void writeJsonDump(Table &table, const std::function<void(std::string_view piece)> &sink)
{
    // The dump leaves out some of these facts, among them versionByte, textCodePage and whether an
    // index is unique or usable.
    const TableFacts facts = describeTable(table);
    td::JsonWriter json;
    json.beginObject();
    json.key("file");
    json.string(facts.file);
    json.key("version");
    json.raw(facts.version);
    json.key("keyed");
    json.boolean(facts.keyed);
    json.key("recordSize");
    json.integer(facts.recordSize);
    json.key("blockSize");
    json.integer(facts.blockSize);
    json.key("recordCount");
    json.integer(facts.recordCount);
    json.key("fieldCount");
    json.integer(std::int64_t(facts.fields.size()));
    json.key("primaryKeyFields");
    json.integer(facts.primaryKeyFields);
    json.key("sortOrder");
    json.integer(facts.sortOrder);
    json.key("codePage");
    if (facts.codePage)
        json.integer(*facts.codePage);
    else
        json.null();
    json.key("encrypted");
    json.boolean(facts.encrypted);
    json.key("autoInc");
    if (facts.autoInc)
        json.integer(*facts.autoInc);
    else
        json.null();

    json.key("fields");
    json.beginArray();
    for (const FieldFacts &f : facts.fields) {
        json.beginObject();
        json.key("name");
        json.string(f.name);
        json.key("type");
        json.string(std::string(1, f.type));
        json.key("size");
        json.integer(f.sizeByte);
        json.endObject();
    }
    json.endArray();

    json.key("indexes");
    json.beginArray();
    for (const IndexFacts &index : facts.indexes) {
        json.beginObject();
        json.key("name");
        json.string(index.name);
        json.key("fields");
        json.beginArray();
        for (const std::string &name : index.fields)
            json.string(name);
        json.endArray();
        json.key("descending");
        json.boolean(index.descending);
        json.key("caseInsensitive");
        json.boolean(index.caseInsensitive);
        json.endObject();
    }
    json.endArray();

    json.key("records");
    json.beginArray();
    const std::vector<Field> &fields = table.fields();
    forEachRow(table, [&](const Row &row) {
        json.beginArray();
        for (std::size_t i = 0; i < fields.size(); ++i)
            writeValue(json, fields[i], row[i]);
        json.endArray();
        // One piece per record: the first also carries the text before it, and a last one closes
        // the document. Three records give four pieces, an empty table one.
        sink(json.take());
        return true;
    });
    json.endArray();
    json.endObject();
    sink(json.take());
}

std::string dumpJson(Table &table)
{
    std::string text;
    // The piece is only a view, so it is copied into `text` before the sink returns.
    writeJsonDump(table, [&](std::string_view piece) { text += piece; });
    return text;
}

}  // namespace sw::pdx
