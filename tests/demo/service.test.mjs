// The demo add-on service, over real HTTP on 127.0.0.1: the requests Zandrel sends through the
// proxy setting, the catalogue, the package, the counters and the test controls.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { startService } from '../../demo/service.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const addonsDir = path.join(root, 'demo', 'addons');

// One GET with the request target exactly as given (absolute or origin form); resolves
// { status, type, body } or rejects when the connection fails or ms pass without an answer.
function get(service, target, { ms = 5000, method = 'GET' } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port: service.port, path: target, method,
      agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode,
        type: response.headers['content-type'], body: Buffer.concat(chunks) }));
    });
    request.setTimeout(ms, () => request.destroy(new Error('no answer')));
    request.on('error', reject);
    request.end();
  });
}

const records = (text) => text.split('||').map((record) => record.split('^^'));

// Reads a zip archive through its central directory, checking each entry's local header, its
// inflated size and its CRC-32. Answers name -> contents (null for a folder entry).
function readZip(zip) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, 'end of central directory');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = new Map();
  for (let i = 0; i < count; i++) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50, 'central record');
    const method = zip.readUInt16LE(at + 10);
    const crc = zip.readUInt32LE(at + 16);
    const packedSize = zip.readUInt32LE(at + 20);
    const size = zip.readUInt32LE(at + 24);
    const nameLength = zip.readUInt16LE(at + 28);
    const skip = zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
    const attributes = zip.readUInt32LE(at + 38);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    at += 46 + nameLength + skip;

    assert.equal(zip.readUInt32LE(local), 0x04034b50, `${name}: local header`);
    assert.equal(zip.readUInt16LE(local + 8), method, `${name}: method`);
    assert.equal(zip.toString('utf8', local + 30, local + 30 + nameLength), name);
    const start = local + 30 + nameLength + zip.readUInt16LE(local + 28);
    const packed = zip.subarray(start, start + packedSize);
    if (name.endsWith('/')) {
      assert.ok(attributes & 0x10, `${name}: folder attribute`);
      entries.set(name, null);
      continue;
    }
    assert.equal(method, 8, `${name}: deflated`);
    const data = zlib.inflateRawSync(packed);
    assert.equal(data.length, size, `${name}: size`);
    assert.equal(zlib.crc32(data), crc, `${name}: CRC-32`);
    entries.set(name, data);
  }
  return entries;
}

let service;

before(async () => {
  service = await startService();
});
after(async () => {
  await service?.stop();
});
beforeEach(() => {
  service.setCatalogue(null);
  service.setAddonVersion(null);
  service.offerProgram(null);
  service.setPackageMissing(false);
  service.setHang(false);
  service.clearRequests();
});

test('requests are answered by path in absolute and origin form, whatever the host', async () => {
  const expected = service.catalogue();
  for (const target of [
    'http://addons.zandrel.example/api/GetAllPlugins',
    'http://addons.zandrel.example:80/api/GetAllPlugins',
    'http://elsewhere.example:8080/api/GetAllPlugins',
    '/api/GetAllPlugins',
  ]) {
    const reply = await get(service, target);
    assert.equal(reply.status, 200, target);
    assert.equal(reply.type, 'text/plain; charset=utf-8', target);
    assert.equal(reply.body.toString('utf8'), expected, target);
  }
});

test('the catalogue names the program, then every sample add-on with the one package', async () => {
  const text = (await get(service, '/api/GetAllPlugins')).body.toString('utf8');
  const [program, ...addons] = records(text);
  for (const record of [program, ...addons]) assert.equal(record.length, 8, record.join('^^'));

  assert.match(program[0], /^\d+$/);
  assert.equal(program[1], 'Zandrel');
  // The program update takes the download under the address's last segment.
  assert.equal(program[4], 'http://addons.zandrel.example/download/Zandrel.new.exe');
  assert.match(program[7], /^\d+(\.\d+)+$/);

  const folders = fs.readdirSync(addonsDir).sort();
  assert.deepEqual(addons.map((record) => record[5]).sort(), folders);
  for (const [id, name, author, , url, folder, , version] of addons) {
    assert.match(id, /^\d+$/, folder);
    assert.ok(name && author && version, folder);
    assert.equal(url, service.packageUrl, folder);
  }
  assert.match(service.packageUrl, /^http:\/\/addons\.zandrel\.example\/[^?#]+\.zip$/);
  // Names come from the add-ons' description files, in Chinese, decoded whole.
  assert.ok(addons.some((record) => /[\u4e00-\u9fff]/.test(record[1])));
  assert.doesNotMatch(text, /\ufffd/);
});

test('the addresses handed out name the configured host', async () => {
  const other = await startService({ host: 'demo.test:8080' });
  try {
    const text = (await get(other, '/api/GetAllPlugins')).body.toString('utf8');
    for (const record of records(text)) assert.match(record[4], /^http:\/\/demo\.test:8080\//);
  } finally {
    await other.stop();
  }
  await assert.rejects(startService({ host: 'bad host/' }), /host name/);
});

test('the package is a zip of every add-on folder the catalogue names, file for file', async () => {
  const reply = await get(service, service.packageUrl);
  assert.equal(reply.status, 200);
  const entries = readZip(reply.body);

  for (const record of records(service.catalogue()).slice(1)) {
    const folder = record[5];
    assert.ok(entries.has(`${folder}/`), `${folder}/ entry`);
    const files = fs.readdirSync(path.join(addonsDir, folder));
    assert.ok(files.includes(`${folder}.toc`), `${folder} has its description file`);
    assert.ok(files.filter((file) => file.endsWith('.lua')).length >= 2, `${folder} Lua files`);
    for (const file of files) {
      assert.deepEqual(entries.get(`${folder}/${file}`),
        fs.readFileSync(path.join(addonsDir, folder, file)), `${folder}/${file}`);
    }
  }
  // Nothing else: every entry lies in an add-on folder.
  const folders = new Set(records(service.catalogue()).slice(1).map((record) => record[5]));
  for (const name of entries.keys()) assert.ok(folders.has(name.split('/')[0]), name);
});

test('every request is logged in order, counters with their names', async () => {
  const sent = [
    ['http://addons.zandrel.example/api/GetAllPlugins', undefined],
    ['http://addons.zandrel.example/api/SavePluginStatics/ClientStartCount/1', 'ClientStartCount'],
    [service.packageUrl, undefined],
    ['http://addons.zandrel.example/api/DownloadPlugins/101', 'DownloadPlugins/101'],
    ['/api/DownloadPlugins/-3', 'DownloadPlugins/-3'],
    ['/api/SavePluginStatics/AutoUpdateCount/1', 'AutoUpdateCount'],
    ['/api/SavePluginStatics/ManualStartCount/1', 'ManualStartCount'],
    ['/api/DownloadPlugins/abc', undefined],
  ];
  for (const [target, counter] of sent) {
    const reply = await get(service, target);
    if (counter) assert.equal(reply.body.toString(), 'ok', target);
  }
  assert.deepEqual(service.requests(), sent.map(([target, counter]) => {
    const entry = { method: 'GET', path: new URL(target, 'http://x').pathname };
    return counter ? { ...entry, counter } : entry;
  }));
  // A malformed counter path is no counter.
  assert.equal((await get(service, '/api/DownloadPlugins/abc')).status, 404);
});

test('the remote frame, the home page and unknown paths', async () => {
  const frame = await get(service, 'http://addons.zandrel.example/main/zandrel/content.html');
  assert.equal(frame.status, 200);
  assert.equal(frame.type, 'text/html; charset=utf-8');
  assert.match(frame.body.toString('utf8'), /[\u4e00-\u9fff]/);

  const home = await get(service, 'http://addons.zandrel.example/');
  assert.equal(home.status, 200);
  for (const addon of service.addons) assert.ok(home.body.toString('utf8').includes(addon.name));

  for (const target of ['/nothing', '/api/GetAllPlugins/extra', '/download/Zandrel.new.exe']) {
    assert.equal((await get(service, target)).status, 404, target);
  }
  assert.equal((await get(service, '/api/GetAllPlugins', { method: 'POST' })).status, 405);
});

test('controls: the catalogue, the add-on version and a newer program', async () => {
  service.setCatalogue('0^^Zandrel^^^^^^^^^^^^1.0||');
  assert.equal((await get(service, '/api/GetAllPlugins')).body.toString(),
    '0^^Zandrel^^^^^^^^^^^^1.0||');
  service.setCatalogue(null);

  const before = records(service.catalogue());
  service.setAddonVersion('9.9.9');
  const after = records(service.catalogue());
  assert.deepEqual(after[0], before[0]);
  assert.deepEqual(after.slice(1).map((record) => record[7]), before.slice(1).map(() => '9.9.9'));
  assert.throws(() => service.setAddonVersion('1||2'), /"\|\|" or "\^\^"/);

  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'demo-service-')), 'Zandrel.exe');
  const program = Buffer.from('MZ newer program \u0000\u00ff', 'latin1');
  fs.writeFileSync(file, program);
  service.offerProgram({ file, version: '1.0.1.0' });
  fs.rmSync(path.dirname(file), { recursive: true });
  assert.equal(records(service.catalogue())[0][7], '1.0.1.0');
  const download = await get(service, records(service.catalogue())[0][4]);
  assert.equal(download.status, 200);
  assert.deepEqual(download.body, program);

  service.offerProgram(null);
  assert.notEqual(records(service.catalogue())[0][7], '1.0.1.0');
  assert.equal((await get(service, '/download/Zandrel.new.exe')).status, 404);
  assert.throws(() => service.offerProgram({ file: '/nonexistent/Zandrel.exe', version: '2.0' }),
    /cannot be read: \/nonexistent\/Zandrel\.exe/);
});

test('the package answers 404 while it is set missing, and again 200 after', async () => {
  service.setPackageMissing(true);
  assert.equal((await get(service, service.packageUrl)).status, 404);
  assert.equal((await get(service, '/api/GetAllPlugins')).status, 200);
  service.setPackageMissing(false);
  assert.equal((await get(service, service.packageUrl)).status, 200);
});

test('hang mode takes requests and never answers; clearing it drops them', async () => {
  service.setHang(true);
  const held = get(service, '/api/GetAllPlugins', { ms: 15_000 });
  await assert.rejects(get(service, '/api/GetAllPlugins', { ms: 700 }), /no answer/);
  assert.equal(service.requests().length, 2);

  service.setHang(false);
  // Dropped, not merely left to time out.
  await assert.rejects(held, (error) => error.message !== 'no answer');
  assert.equal((await get(service, '/api/GetAllPlugins')).status, 200);
});

test('stop closes the port, start opens the same one again', async () => {
  await service.stop();
  await assert.rejects(get(service, '/api/GetAllPlugins'), { code: 'ECONNREFUSED' });
  await service.start();
  assert.equal((await get(service, '/api/GetAllPlugins')).status, 200);
});

test('command line: the port line, one line per request, and a taken port', async () => {
  const script = path.join(root, 'demo', 'service.mjs');
  const child = spawn(process.execPath, [script, '--port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const lines = [];
    let buffered = '';
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      const parts = buffered.split('\n');
      buffered = parts.pop();
      lines.push(...parts);
    });
    const waitLines = async (n) => {
      for (let i = 0; i < 100 && lines.length < n; i++) await new Promise((r) => setTimeout(r, 50));
      assert.ok(lines.length >= n, `${n} lines, got ${JSON.stringify(lines)}`);
    };
    await waitLines(1);
    const port = Number(/127\.0\.0\.1:(\d+)/.exec(lines[0])?.[1]);
    assert.ok(port > 0, lines[0]);

    await get({ port }, 'http://addons.zandrel.example/api/SavePluginStatics/ClientStartCount/1');
    await waitLines(2);
    assert.match(lines[1],
      /GET \/api\/SavePluginStatics\/ClientStartCount\/1 -> 200.*ClientStartCount/);

    // The same port again: one clear line, no stack.
    const taken = spawn(process.execPath, [script, '--port', String(port)]);
    let stderr = '';
    taken.stderr.on('data', (chunk) => { stderr += chunk; });
    const code = await new Promise((resolve) => taken.on('exit', resolve));
    assert.equal(code, 1);
    assert.equal(stderr, `error: port ${port} on 127.0.0.1 is taken; ` +
      'choose another port (or port 0 for any free one)\n');
  } finally {
    child.kill();
  }
});
