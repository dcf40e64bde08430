// Whether the installed add-ons need an update: the catalogue fetched at this start against the
// one the last add-on update stored ("Zandrel" / "PluginInfo"), and every add-on's folder.
#pragma once

#include "core/PluginVersionModel.h"

// Appends the stored catalogue's records to installed: none when nothing is stored, else record 0
// (the program) and the later records that have a name. The stored text is read whole, however
// long.
void LoadInstalledCatalogue(CPluginVersionArray& installed);

// 1.0 when the add-ons need an update, else 0.0. Record 0 of the fetched catalogue is the
// program; its other records without a name take no part, as they have none in the installed
// catalogue. In order: an add-on folder missing from the add-on folder, a different record
// count, or an add-on whose fetched version is greater than the installed one at the same
// position asks for an update.
float CheckPluginUpdate(const CPluginVersionArray& fetched, const CPluginVersionArray& installed);

// Versions compare as text, code unit by code unit ("1.10" < "1.9"); a prefix is the smaller.
bool IsNewerVersion(const CString& fetched, const CString& installed);
