// The catalogue text: records separated by "||", fields by "^^", in the order id, name, author,
// description, download address, folder, reserved, version. Nothing is escaped or trimmed.
#pragma once

#include "core/PluginVersionModel.h"

namespace catalogue {
inline constexpr wchar_t kRecordSeparator[] = L"||";
inline constexpr wchar_t kFieldSeparator[] = L"^^";
// Far above any real catalogue (a few thousand records). A fetched text with more is taken as
// no catalogue: each record costs a few hundred bytes, and 16 MiB of bare separators would make
// millions of them.
inline constexpr int kMaxRecords = 100000;
}  // namespace catalogue

// Appends the pieces of text between separators to pieces: always at least one piece, a
// separator at either end gives an empty piece there, and hits never overlap ("a|||b" at "||"
// gives "a" and "|b").
void SplitString(CString text, CString separator, CStringArray& pieces);

// Builds a record from one record piece: fields 0 to 7 by index, later fields ignored, missing
// fields empty; the id is read as wcstol reads a base-10 number (clamped to 32 bits).
CPluginVersionModel ParsePluginRecord(const CString& piece);

enum class EmptyNameRecords { Keep, Drop };

// Appends one record per piece of the catalogue text to records (which is not emptied first),
// leaving out records whose name is empty when asked to.
void ParsePluginCatalogue(const CString& text, CPluginVersionArray& records,
                          EmptyNameRecords emptyNames);

// Takes the catalogue text that the service sent into the program and answers it as the program
// keeps it from then on (StorableValue): split, compared, shown and stored alike, so that the
// copy an add-on update stores reads back as the text compared at this start. Its records are
// appended to records, every one kept; record 0's version, which "Version" records, is held as
// that setting gives it back. A text of more than catalogue::kMaxRecords records is taken as the
// empty text, as a failed request is.
CString TakeFetchedCatalogue(const CString& fetched, CPluginVersionArray& records);
