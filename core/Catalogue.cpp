/*
 * Turns catalogue text into records: SplitString cuts the text into record pieces and each piece
 * into fields, and ParsePluginRecord maps the fields by position. TakeFetchedCatalogue first
 * normalizes fetched text with StorableValue and caps its record count.
 */
#include "core/Catalogue.h"

#include "core/Settings.h"

#include <cwchar>
#include <iterator>
#include <string_view>

void SplitString(CString text, CString separator, CStringArray& pieces) {
    if (separator.IsEmpty()) {
        pieces.Add(text);
        return;
    }
    int start = 0;
    // Each search resumes after the whole separator, so hits never overlap; "a||b" at "||" hits at
    // 1, start becomes 3, giving "a" then "b".
    for (int hit = text.Find(separator, start); hit >= 0; hit = text.Find(separator, start)) {
        pieces.Add(text.Mid(start, hit - start));
        start = hit + separator.GetLength();
    }
    pieces.Add(text.Mid(start));
}

CPluginVersionModel ParsePluginRecord(const CString& piece) {
    CStringArray fields;
    SplitString(piece, catalogue::kFieldSeparator, fields);

    CPluginVersionModel record;
    // The table's index is the field number, so one loop fills every text field; slot 0 is null
    // because the id is converted, not copied.
    CString* const textFields[] = {
        nullptr,                   // 0: id, below
        &record.m_strName,         // 1
        &record.m_strAuthor,       // 2
        &record.m_strDescription,  // 3
        &record.m_strDownloadUrl,  // 4
        &record.m_strFolder,       // 5
        &record.m_strReserved,     // 6
        &record.m_strVersion,      // 7
    };
    constexpr int kFieldCount = int(std::size(textFields));
    for (int index = 0; index < fields.GetSize() && index < kFieldCount; ++index) {
        if (index == 0) {
            // long is 32 bits here, so wcstol itself clamps to the record's range.
            record.m_nPluginId = int(wcstol(fields[0], nullptr, 10));
        } else {
            *textFields[index] = fields[index];
        }
    }
    return record;
}

void ParsePluginCatalogue(const CString& text, CPluginVersionArray& records,
                          EmptyNameRecords emptyNames) {
    CStringArray pieces;
    SplitString(text, catalogue::kRecordSeparator, pieces);
    for (const CString& piece : pieces) {
        CPluginVersionModel record = ParsePluginRecord(piece);
        if (emptyNames == EmptyNameRecords::Drop && record.m_strName.IsEmpty()) continue;
        records.Add(record);
    }
}

namespace {

// Counts separators plus one and stops once the count passes most, so a huge text is not scanned
// to its end; with most 2, "a||b||c" answers true at the second separator.
bool HasMoreRecordsThan(const CString& text, int most) {
    const std::wstring_view all = text.str();
    const std::wstring_view separator = catalogue::kRecordSeparator;
    int records = 1;
    for (size_t hit = all.find(separator); hit != std::wstring_view::npos;
         hit = all.find(separator, hit + separator.size()))
        if (++records > most) return true;
    return false;
}

}  // namespace

CString TakeFetchedCatalogue(const CString& fetched, CPluginVersionArray& records) {
    CString text = StorableValue(fetched);
    if (HasMoreRecordsThan(text, catalogue::kMaxRecords)) text.Empty();
    ParsePluginCatalogue(text, records, EmptyNameRecords::Keep);
    // Even emptied text yields one kept record, so index 0 exists; it is this text's record only
    // when records came in empty.
    CString& programVersion = records[0].m_strVersion;
    programVersion = StorableValue(programVersion);
    return text;
}
