/*
 * Produces zip archives and raw zip bytes for tests. WriteZip passes each ZipEntry to the minizip
 * writer with its own time, attributes, host, extra field and password, while ZipAnnouncingEntries
 * assembles a one-entry archive by hand so that its zip64 end record can claim any entry count.
 * UnixTimeBlock builds extra fields for ZipEntry::localExtra, PatchBytes edits a written file
 * without changing its length, and MakeAddonPackage fills an entry list with generated content
 * that is the same on every run.
 */
#include "tests/support/ZipBuilder.h"

#include "tests/support/TempFolder.h"

#include <zip.h>
// After zip.h, which brings the file-function types it uses.
#include <iowin32.h>
#include <zlib.h>

#include <random>
#include <stdexcept>

// Only the attribute and the stored method are set here; the trailing "/" must come with the name,
// as in "Addon0/".
ZipEntry ZipEntry::Folder(std::string name) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.deflate = false;
    entry.externalAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return entry;
}

void WriteZip(const CString& path, const std::vector<ZipEntry>& entries) {
    zlib_filefunc64_def files;
    fill_win32_filefunc64W(&files);
    zipFile zip = zipOpen2_64(path.GetString(), APPEND_STATUS_CREATE, nullptr, &files);
    if (!zip) throw std::runtime_error("cannot create test archive");
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.dosDate = entry.dosTime;
        info.external_fa = entry.externalAttributes;
        // An empty password means no encryption and reaches the writer as null.
        const char* password = entry.password.empty() ? nullptr : entry.password.c_str();
        // The writer takes this CRC when opening the entry, where encryption needs it before any
        // data is written.
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size()));
        // Once ok is false the remaining calls for every entry are skipped. Method 0 stores the
        // data, -MAX_WBITS asks for raw deflate, and the version-made-by field puts host in its
        // high byte over version 20, so Unix gives 3 << 8 | 20 = 788.
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info,
                                     entry.localExtra.empty() ? nullptr : entry.localExtra.data(),
                                     uInt(entry.localExtra.size()), nullptr, 0, nullptr,
                                     entry.deflate ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 0,
                                     -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, password, crc,
                                     uLong(entry.host << 8 | 20), 0, 0) == ZIP_OK;
        // Empty data, as in folder entries, skips the write call.
        ok = ok &&
             (entry.data.empty() ||
              zipWriteInFileInZip(zip, entry.data.data(), unsigned(entry.data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose is evaluated before ok so that the archive is closed even after a failed entry.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) throw std::runtime_error("cannot write test archive");
}

namespace {

// Appends the low bytes of value, least significant first, as zip fields are stored: Put(out,
// 0x0102, 2) adds 0x02 and then 0x01.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i) & 0xFF);
}

}  // namespace

// Every field is written by hand so that only the announced count departs from a consistent
// archive. The local header is 30 bytes plus name and data, the central record 46 plus name, then
// 56, 20 and 22 bytes of end records: 57 + 57 + 98 = 212 for an 11-byte name and 16 bytes of data.
std::string ZipAnnouncingEntries(const std::string& name, const std::string& data,
                                 std::uint64_t announced) {
    const std::uint32_t crc =
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    const std::uint32_t time = kZipDefaultDosTime;
    std::string zip;
    // Local header and data.
    Put(zip, 0x04034b50, 4);
    Put(zip, 20, 2);
    Put(zip, 0, 4);  // flags, method
    Put(zip, time & 0xFFFF, 2);
    Put(zip, time >> 16, 2);
    Put(zip, crc, 4);
    Put(zip, data.size(), 4);
    Put(zip, data.size(), 4);
    Put(zip, name.size(), 2);
    Put(zip, 0, 2);
    // Method 0 stores the data, so both sizes above are data.size().
    zip += name + data;
    // Central record.
    const size_t central = zip.size();
    Put(zip, 0x02014b50, 4);
    Put(zip, 20, 2);
    Put(zip, 20, 2);
    Put(zip, 0, 4);  // flags, method
    Put(zip, time & 0xFFFF, 2);
    Put(zip, time >> 16, 2);
    Put(zip, crc, 4);
    Put(zip, data.size(), 4);
    Put(zip, data.size(), 4);
    Put(zip, name.size(), 2);
    Put(zip, 0, 8);  // extra, comment, disk, internal attributes
    Put(zip, 0, 4);  // external attributes
    // The only local header starts the archive, hence offset 0.
    Put(zip, 0, 4);  // local header offset
    zip += name;
    const size_t end64 = zip.size();
    // Zip64 end record, its locator, and the end record that defers to it.
    Put(zip, 0x06064b50, 4);
    // 44 counts the bytes that follow this field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8.
    Put(zip, 44, 8);
    Put(zip, 45, 2);
    Put(zip, 45, 2);
    Put(zip, 0, 8);  // this disk, the directory's disk
    // Both counts, this disk's and the total, carry announced while the directory holds one entry.
    Put(zip, announced, 8);
    Put(zip, announced, 8);
    // The directory's size is the bytes from central to end64, 46 plus the name's length.
    Put(zip, end64 - central, 8);
    Put(zip, central, 8);
    // The locator points at end64 and gives a disk total of 1.
    Put(zip, 0x07064b50, 4);
    Put(zip, 0, 4);
    Put(zip, end64, 8);
    Put(zip, 1, 4);
    Put(zip, 0x06054b50, 4);
    Put(zip, 0, 4);
    // These values fill every count, size and offset field of the end record, so a reader takes
    // them from the zip64 record.
    Put(zip, 0xFFFF, 2);
    Put(zip, 0xFFFF, 2);
    Put(zip, 0xFFFFFFFF, 4);
    Put(zip, 0xFFFFFFFF, 4);
    Put(zip, 0, 2);
    return zip;
}

// The field is "UT", a two-byte size, the flags byte and each time as four bytes, least
// significant first; one time makes 5 bytes of data and a size of 5 unless dataSize gives another.
std::string UnixTimeBlock(unsigned flags, const std::vector<std::int32_t>& times, int dataSize) {
    std::string data(1, char(flags));
    for (std::int32_t time : times)
        for (int shift = 0; shift < 32; shift += 8)
            data += char(std::uint32_t(time) >> shift & 0xFF);
    const unsigned size = dataSize < 0 ? unsigned(data.size()) : unsigned(dataSize);
    return std::string("UT") + char(size & 0xFF) + char(size >> 8 & 0xFF) + data;
}

int PatchBytes(const CString& path, const std::string& from, const std::string& to) {
    if (from.size() != to.size()) throw std::invalid_argument("patch must keep the length");
    std::string bytes = ReadBytes(path);
    int count = 0;
    // Since from and to have the same length, positions after a replacement do not shift and the
    // file's offsets stay valid.
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
        bytes.replace(at, to.size(), to);
        ++count;
    }
    // The file is written back even when nothing matched.
    WriteBytes(path, bytes);
    return count;
}

std::uint64_t MakeAddonPackage(std::vector<ZipEntry>& entries, int addons, int filesPerAddon,
                               int largeFiles, std::size_t largeFileSize) {
    // The fixed seed gives the same names and bytes on each call with the same arguments.
    std::mt19937 random(20201);
    std::uint64_t total = 0;
    static const char* const kWords[] = {"local ",     "function ", "end\n", "frame:", "SetPoint(",
                                         "\"CENTER\"", ", 0, 0)\n", "if ",   "then\n", "return "};
    for (int a = 0; a < addons; ++a) {
        const std::string addon = "Addon" + std::to_string(a) + "/";
        entries.push_back(ZipEntry::Folder(addon));
        entries.push_back(ZipEntry::Folder(addon + "Locales/"));
        for (int f = 0; f < filesPerAddon; ++f) {
            ZipEntry file;
            // Every third file goes into Locales/ and odd indices end in .lua: f = 0 gives
            // "Addon0/Locales/File0.xml", f = 1 "Addon0/File1.lua".
            file.name = addon + (f % 3 == 0 ? "Locales/" : "") + "File" + std::to_string(f) +
                        (f % 2 ? ".lua" : ".xml");
            // The target is 2000 to 41999 bytes; the loop below can pass it by part of the last
            // word.
            const std::size_t size = 2000 + random() % 40000;
            while (file.data.size() < size)
                file.data += kWords[random() % std::size(kWords)];
            total += file.data.size();
            entries.push_back(std::move(file));
        }
    }
    for (int l = 0; l < largeFiles; ++l) {
        ZipEntry file;
        file.name = "Media/Texture" + std::to_string(l) + ".blp";
        file.data.resize(largeFileSize);
        // Half noise, half runs: textures compress somewhat, not like text.
        for (std::size_t i = 0; i < largeFileSize; ++i)
            file.data[i] = char(i % 512 < 256 ? random() & 0xFF : (i / 512) & 0xFF);
        total += file.data.size();
        entries.push_back(std::move(file));
    }
    // Only file data is counted; folder entries add nothing.
    return total;
}
