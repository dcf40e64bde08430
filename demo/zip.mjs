// A small zip writer: folders and their files, deflated, in one archive held in memory.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

// MS-DOS date and time words of a local time (the format's floor is 1980).
function dosTime(date) {
  const year = Math.max(date.getFullYear(), 1980);
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

const UTF8_NAMES = 0x0800;
const STORED = 0;
const DEFLATED = 8;
const DOS_DIRECTORY = 0x10;
const DOS_ARCHIVE = 0x20;

// Builds an archive from entries { name, data?, modified? }: a name ending in "/" is a folder
// entry, any other a file deflated from data. Names use "/" and go in as UTF-8.
export function buildZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const name = Buffer.from(entry.name, 'utf8');
    const folder = entry.name.endsWith('/');
    const data = folder ? Buffer.alloc(0) : Buffer.from(entry.data);
    const packed = folder ? data : zlib.deflateRawSync(data, { level: 9 });
    const crc = zlib.crc32(data);
    const { time, date } = dosTime(entry.modified ?? new Date());
    if (packed.length > 0xfffffffe || offset > 0xfffffffe) {
      throw new Error(`zip: ${entry.name} does not fit an archive without 64-bit records`);
    }

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4); // version needed: 2.0
    local.writeUInt16LE(UTF8_NAMES, 6);
    local.writeUInt16LE(folder ? STORED : DEFLATED, 8);
    local.writeUInt16LE(time, 10);
    local.writeUInt16LE(date, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(0, 28); // extra field length
    locals.push(local, name, packed);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4); // made by: MS-DOS host, version 2.0
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(UTF8_NAMES, 8);
    central.writeUInt16LE(folder ? STORED : DEFLATED, 10);
    central.writeUInt16LE(time, 12);
    central.writeUInt16LE(date, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    // Extra field, comment, disk number and internal attributes stay 0.
    central.writeUInt32LE(folder ? DOS_DIRECTORY : DOS_ARCHIVE, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, name);

    offset += local.length + name.length + packed.length;
  }
  if (entries.length > 0xffff) throw new Error('zip: too many entries');

  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The entries of the named folders under root, each folder first and then its contents in name
// order, with paths relative to root.
export function folderEntries(root, folders) {
  const entries = [];
  const walk = (relative) => {
    const full = path.join(root, relative);
    entries.push({ name: `${relative}/`, modified: fs.statSync(full).mtime });
    for (const item of fs.readdirSync(full, { withFileTypes: true })
      .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
      const itemPath = `${relative}/${item.name}`;
      if (item.isDirectory()) {
        walk(itemPath);
      } else if (item.isFile()) {
        const file = path.join(root, itemPath);
        entries.push({ name: itemPath, data: fs.readFileSync(file),
          modified: fs.statSync(file).mtime });
      }
    }
  };
  for (const folder of folders) walk(folder);
  return entries;
}
