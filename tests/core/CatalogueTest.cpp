/*
 * Tests the text parsing of the plugin catalogue. SplitString cuts text at a multi-character
 * separator, and ParsePluginRecord maps the "^^"-separated fields of one record onto a
 * CPluginVersionModel by position. ParsePluginCatalogue splits on "||" into records and can keep
 * or drop unnamed ones. TakeFetchedCatalogue treats a fetched text with too many records as an
 * empty one.
 */
#include "core/Catalogue.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the pieces into a vector so gtest can compare and print the whole list at once.
std::vector<CString> Split(const wchar_t* text, const wchar_t* separator) {
    CStringArray pieces;
    SplitString(text, separator, pieces);
    return std::vector<CString>(pieces.begin(), pieces.end());
}

}  // namespace

TEST(SplitStringTest, PiecesBetweenSeparators) {
    struct Case {
        const wchar_t* text;
        std::vector<CString> pieces;
    };
    // Separators are matched leftmost first: "a|||b" splits at the first "||", leaving "|b". A
    // leading or trailing separator yields an empty piece rather than being dropped.
    const Case cases[] = {
        {L"", {L""}},
        {L"a", {L"a"}},
        {L"a||", {L"a", L""}},
        {L"||a", {L"", L"a"}},
        {L"a||||b", {L"a", L"", L"b"}},
        {L"a|||b", {L"a", L"|b"}},
        {L"x||y||z", {L"x", L"y", L"z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.text, L"||"), c.pieces) << "text: " << c.text;
}

TEST(SplitStringTest, AppendsToTheGivenList) {
    CStringArray pieces;
    pieces.Add(L"kept");
    // SplitString appends and never clears: "kept" stays at index 0, and "a" and "b" follow at 1
    // and 2.
    SplitString(L"a^^b", L"^^", pieces);
    ASSERT_EQ(pieces.GetSize(), 3);
    EXPECT_EQ(pieces[0], L"kept");
    EXPECT_EQ(pieces[2], L"b");
}

TEST(PluginRecordTest, FieldsGoToTheirMembersByIndex) {
    const CPluginVersionModel record =
        ParsePluginRecord(L"7^^Name^^Author^^Desc^^http://h/p.zip^^Folder^^Res^^1.2^^ninth^^tenth");
    EXPECT_EQ(record.m_nPluginId, 7);
    EXPECT_EQ(record.m_strName, L"Name");
    EXPECT_EQ(record.m_strAuthor, L"Author");
    EXPECT_EQ(record.m_strDescription, L"Desc");
    EXPECT_EQ(record.m_strDownloadUrl, L"http://h/p.zip");
    EXPECT_EQ(record.m_strFolder, L"Folder");
    EXPECT_EQ(record.m_strReserved, L"Res");
    EXPECT_EQ(record.m_strVersion, L"1.2");
}

TEST(PluginRecordTest, MissingFieldsStayEmptyAndNothingIsTrimmed) {
    const CPluginVersionModel shortRecord = ParsePluginRecord(L"5^^Name");
    EXPECT_EQ(shortRecord.m_nPluginId, 5);
    EXPECT_EQ(shortRecord.m_strName, L"Name");
    EXPECT_TRUE(shortRecord.m_strAuthor.IsEmpty());
    EXPECT_TRUE(shortRecord.m_strDownloadUrl.IsEmpty());
    EXPECT_TRUE(shortRecord.m_strVersion.IsEmpty());

    // After " a " come six separators, so "1.0.3\r\n" is the eighth field, the version. Neither
    // the spaces nor the line break are stripped.
    const CPluginVersionModel padded = ParsePluginRecord(L"1^^ a ^^^^^^^^^^^^1.0.3\r\n");
    EXPECT_EQ(padded.m_strName, L" a ");
    EXPECT_EQ(padded.m_strVersion, L"1.0.3\r\n");
    EXPECT_NE(padded.m_strVersion, L"1.0.3");
}

TEST(PluginRecordTest, IdIsReadAsBaseTenWithClamping) {
    struct Case {
        const wchar_t* field;
        int id;
    };
    // The id is read as base ten: leading spaces are skipped, a sign is accepted and reading stops
    // at the first non-digit. So "0x1F" gives 0, and values out of range clamp to the int limits.
    const Case cases[] = {
        {L" 12abc", 12},
        {L"abc", 0},
        {L"-7", -7},
        {L"+8", 8},
        {L"", 0},
        {L"99999999999", 2147483647},
        {L"-99999999999", -2147483647 - 1},
        {L"0x1F", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePluginRecord(CString(c.field) + L"^^n").m_nPluginId, c.id)
            << "field: " << c.field;
    }
}

TEST(PluginCatalogueTest, CallersDifferOnlyInRecordsWithoutName) {
    // The text ends in "||", so splitting yields a third, empty piece. Keep turns it into a record
    // with id 0 and no name, and Drop discards it along with any other unnamed record.
    const CString text =
        L"0^^Zandrel^^^^^^http://h/Zandrel.new.exe^^^^^^1.0.2.0||"
        L"17^^Pack^^^^^^http://h/pack.zip^^Pack^^^^3.1||";
    CPluginVersionArray all;
    ParsePluginCatalogue(text, all, EmptyNameRecords::Keep);
    CPluginVersionArray named;
    ParsePluginCatalogue(text, named, EmptyNameRecords::Drop);

    ASSERT_EQ(all.GetSize(), 3);
    ASSERT_EQ(named.GetSize(), 2);
    EXPECT_EQ(all[1].m_nPluginId, 17);
    EXPECT_EQ(all[1].m_strFolder, L"Pack");
    EXPECT_EQ(all[2].m_nPluginId, 0);
    EXPECT_TRUE(all[2].m_strName.IsEmpty());
}

TEST(PluginCatalogueTest, EmptyTextGivesOneEmptyRecordAndListsAreAppendedTo) {
    CPluginVersionArray records;
    // Empty text is one empty piece and so one empty record, and the second call appends a second.
    // Drop finds no name and adds nothing.
    ParsePluginCatalogue(L"", records, EmptyNameRecords::Keep);
    ParsePluginCatalogue(L"", records, EmptyNameRecords::Keep);
    ASSERT_EQ(records.GetSize(), 2);
    EXPECT_EQ(records[0].m_nPluginId, 0);
    EXPECT_TRUE(records[0].m_strVersion.IsEmpty());

    CPluginVersionArray named;
    ParsePluginCatalogue(L"", named, EmptyNameRecords::Drop);
    EXPECT_EQ(named.GetSize(), 0);
}

TEST(PluginCatalogueTest, AFetchedTextOfTooManyRecordsIsTakenAsNone) {
    // Bare separators make the most records a reply of a given size can hold.
    for (const int records : {catalogue::kMaxRecords, catalogue::kMaxRecords + 1}) {
        SCOPED_TRACE(records);
        CString text = L"0^^Zandrel^^^^^^^^^^^^1.0";
        // A text of n records here is the first record plus n-1 bare separators. At kMaxRecords
        // all are parsed and the text is kept. One more gives an empty kept text and the single
        // empty record of an empty text.
        for (int i = 1; i < records; ++i)
            text += catalogue::kRecordSeparator;
        CPluginVersionArray taken;
        const CString kept = TakeFetchedCatalogue(text, taken);
        const bool tooMany = records > catalogue::kMaxRecords;
        EXPECT_EQ(kept.IsEmpty(), tooMany);
        ASSERT_EQ(taken.GetSize(), tooMany ? 1 : records);
        EXPECT_EQ(taken[0].m_strVersion, tooMany ? L"" : L"1.0");
    }
}
