#include "core/UpdateCheck.h"

#include "core/AddonFolder.h"
#include "core/Catalogue.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"

#include <vector>

namespace {

// The records both catalogues are compared by: record 0, the program, whatever its name, and the
// later records that have a name. Dropped, a nameless record 0 would leave the stored copy one
// short of an equal fetched one; counted, the empty record of a catalogue ending in "||" (which
// the stored copy never keeps) would ask for an update at every start.
bool TakesPart(INT_PTR index, const CPluginVersionModel& record) {
    return index == 0 || !record.m_strName.IsEmpty();
}

}  // namespace

void LoadInstalledCatalogue(CPluginVersionArray& installed) {
    const CString stored = ReadIniStringWhole(settings::kSectionZandrel, settings::kKeyPluginInfo);
    // Nothing stored yet: no record, not even the program's.
    if (stored.IsEmpty()) return;
    CPluginVersionArray records;
    ParsePluginCatalogue(stored, records, EmptyNameRecords::Keep);
    for (INT_PTR i = 0; i < records.GetSize(); ++i) {
        if (TakesPart(i, records[i])) installed.Add(records[i]);
    }
}

bool IsNewerVersion(const CString& fetched, const CString& installed) {
    return fetched.str() > installed.str();
}

float CheckPluginUpdate(const CPluginVersionArray& fetched, const CPluginVersionArray& installed) {
    std::vector<const CPluginVersionModel*> records;
    for (INT_PTR i = 0; i < fetched.GetSize(); ++i) {
        if (TakesPart(i, fetched[i])) records.push_back(&fetched[i]);
    }
    const size_t count = records.size();

    const CString addonFolder = AddonFolderForCheck();
    for (size_t i = 1; i < count; ++i) {
        // A deep game folder can put an add-on past the plain calls' length.
        if (GetFileAttributesW(LongPathForm(addonFolder + L"\\" + records[i]->m_strFolder)) ==
            INVALID_FILE_ATTRIBUTES)
            return 1.0f;
    }
    if (count != size_t(installed.GetSize())) return 1.0f;
    for (size_t i = 1; i < count; ++i) {
        if (IsNewerVersion(records[i]->m_strVersion, installed[INT_PTR(i)].m_strVersion))
            return 1.0f;
    }
    return 0.0f;
}
