// The demo add-on service: what Zandrel asks of the maker's service, served from 127.0.0.1.
//
//   node demo/service.mjs [--port N] [--host NAME]
//
// prints one line with the port it listens on, then one line per request. As a module,
// startService() gives the same service with controls for tests and scripts.
//
// The program reaches the service through the proxy setting, so requests come in absolute form
// ("GET http://addons.zandrel.example/api/GetAllPlugins") as well as origin form; they are
// answered by path, whatever the host. The addresses the service hands out (catalogue, home
// page) name the service host, so that they go through the proxy too.
//
// The add-on package is zipped in memory at start from the folders under demo/addons/; each
// folder's "<Folder>.toc" gives its catalogue record.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildZip, folderEntries } from './zip.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ADDONS_DIR = path.join(here, 'addons');
const CONTENT_PAGE = path.join(here, 'pages', 'content.html');

export const DEFAULT_HOST = 'addons.zandrel.example';
export const DEFAULT_PROGRAM_VERSION = '1.0.0.0';
// The program update takes the downloaded file under this name (the address's last segment).
export const PROGRAM_PATH = '/download/Zandrel.new.exe';
export const PACKAGE_PATH = '/download/zandrel-demo-addons.zip';

const RECORD_SEPARATOR = '||';
const FIELD_SEPARATOR = '^^';

// A catalogue field may hold neither separator: the format has no escaping.
function checkField(what, value) {
  if (typeof value !== 'string') throw new Error(`${what} must be text`);
  if (value.includes(RECORD_SEPARATOR) || value.includes(FIELD_SEPARATOR)) {
    throw new Error(`${what} must not contain "||" or "^^": ${JSON.stringify(value)}`);
  }
  return value;
}

// Reads "## Key: value" lines of an add-on's description file.
function readToc(folder) {
  const file = path.join(ADDONS_DIR, folder, `${folder}.toc`);
  if (!fs.existsSync(file)) throw new Error(`add-on ${folder}: ${file} is missing`);
  const fields = {};
  for (const line of fs.readFileSync(file, 'utf8').split(/\r?\n/)) {
    const match = /^##\s*(\w+)\s*:\s*(.*?)\s*$/.exec(line);
    if (match) fields[match[1]] = match[2];
  }
  const need = (key) => {
    if (!fields[key]) throw new Error(`add-on ${folder}: "## ${key}:" missing in ${file}`);
    return checkField(`add-on ${folder}: ${key}`, fields[key]);
  };
  const id = need('Id');
  if (!/^-?\d+$/.test(id)) throw new Error(`add-on ${folder}: Id must be a number, got "${id}"`);
  return {
    id: Number(id),
    name: need('Title'),
    author: need('Author'),
    description: need('Notes'),
    folder: checkField(`add-on ${folder}: folder name`, folder),
    version: need('Version'),
  };
}

function loadAddons() {
  const folders = fs.readdirSync(ADDONS_DIR, { withFileTypes: true })
    .filter((entry) => entry.isDirectory()).map((entry) => entry.name);
  if (folders.length === 0) throw new Error(`no add-on folders in ${ADDONS_DIR}`);
  return folders.map(readToc).sort((a, b) => a.id - b.id);
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// What a request path counts, if anything: the usage counter's name, or "DownloadPlugins/<id>".
function counterOf(pathname) {
  let match = /^\/api\/SavePluginStatics\/([^/]+)\/1$/.exec(pathname);
  if (match) {
    try {
      return decodeURIComponent(match[1]);
    } catch {
      return match[1];
    }
  }
  match = /^\/api\/DownloadPlugins\/(-?\d+)$/.exec(pathname);
  if (match) return `DownloadPlugins/${match[1]}`;
  return undefined;
}

function clock() {
  return new Date().toTimeString().slice(0, 8);
}

// Starts the service on 127.0.0.1. Options: port (0, the default, takes any free port), host (the
// host name, optionally with ":port", that the catalogue's addresses name), log (called with one
// line per request). Rejects with one clear message when the port is taken.
export async function startService({ port = 0, host = DEFAULT_HOST, log } = {}) {
  if (!/^[A-Za-z0-9.-]+(:\d{1,5})?$/.test(String(host))) {
    throw new Error(`the service host must be a host name (optionally with :port), got "${host}"`);
  }
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`the port must be a number from 0 to 65535, got "${port}"`);
  }
  const origin = `http://${host}`;
  const addons = loadAddons();
  const packageZip = buildZip(folderEntries(ADDONS_DIR, addons.map((addon) => addon.folder)));
  const contentPage = fs.readFileSync(CONTENT_PAGE);

  let catalogueOverride = null;
  let addonVersion = null;
  let program = null; // { data, version } while a newer program is offered
  let packageMissing = false;
  let hanging = false;
  let holdingCounters = false;
  const requestLog = [];
  const sockets = new Set();
  const held = new Set();

  function dropHeld() {
    for (const res of held) res.socket?.destroy();
    held.clear();
  }

  function catalogue() {
    if (catalogueOverride !== null) return catalogueOverride;
    const programVersion = program ? program.version : DEFAULT_PROGRAM_VERSION;
    const records = [
      [0, 'Zandrel', 'Zandrel', 'Zandrel 主程序', `${origin}${PROGRAM_PATH}`, '', '',
        programVersion],
      // Every add-on names the one package: it holds all of their folders.
      ...addons.map((addon) => [addon.id, addon.name, addon.author, addon.description,
        `${origin}${PACKAGE_PATH}`, addon.folder, '', addonVersion ?? addon.version]),
    ];
    return records.map((fields) => fields.join(FIELD_SEPARATOR)).join(RECORD_SEPARATOR);
  }

  function homePage() {
    const rows = addons.map((addon) => `<tr><td>${escapeHtml(addon.name)}</td>` +
      `<td>${escapeHtml(addonVersion ?? addon.version)}</td><td>${escapeHtml(addon.author)}</td>` +
      `<td>${escapeHtml(addon.description)}</td></tr>`).join('\n');
    const offer = program
      ? `<p>提供新版程序 ${escapeHtml(program.version)}：` +
        `<a href="${PROGRAM_PATH}">Zandrel.new.exe</a></p>`
      : `<p>当前程序版本 ${DEFAULT_PROGRAM_VERSION}，没有提供新版程序。</p>`;
    return `<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Zandrel 演示插件服务</title>
<style>body{font:14px/1.6 sans-serif;margin:2em;color:#222}table{border-collapse:collapse}
td,th{border:1px solid #bbb;padding:4px 10px;text-align:left}</style></head>
<body><h1>Zandrel 演示插件服务</h1>
<p>这是在本机运行的演示服务，
为 Zandrel 提供插件目录、插件包和资讯页。</p>
<table><tr><th>插件</th><th>版本</th><th>作者</th><th>说明</th></tr>
${rows}
</table>
<p>插件包：<a href="${PACKAGE_PATH}">${PACKAGE_PATH.split('/').pop()}</a></p>
${offer}
</body></html>
`;
  }

  function answer(res, status, type, body) {
    res.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length,
      'Cache-Control': 'no-store' });
    res.end(body);
    return status;
  }

  function route(pathname, res) {
    const text = (status, body) => answer(res, status, 'text/plain; charset=utf-8',
      Buffer.from(body, 'utf8'));
    if (pathname === '/api/GetAllPlugins') return text(200, catalogue());
    if (counterOf(pathname) !== undefined) return text(200, 'ok');
    if (pathname === PACKAGE_PATH) {
      if (packageMissing) return text(404, 'not found');
      return answer(res, 200, 'application/zip', packageZip);
    }
    if (pathname === PROGRAM_PATH) {
      if (!program) return text(404, 'not found');
      return answer(res, 200, 'application/octet-stream', program.data);
    }
    if (pathname === '/main/zandrel/content.html') {
      return answer(res, 200, 'text/html; charset=utf-8', contentPage);
    }
    if (pathname === '/') {
      return answer(res, 200, 'text/html; charset=utf-8', Buffer.from(homePage()));
    }
    return text(404, 'not found');
  }

  function onRequest(req, res) {
    let pathname;
    try {
      // Absolute form carries its own host; origin form is read against a placeholder one.
      pathname = new URL(req.url, 'http://service.invalid').pathname;
    } catch {
      pathname = req.url;
    }
    const counter = counterOf(pathname);
    const entry = counter === undefined
      ? { method: req.method, path: pathname }
      : { method: req.method, path: pathname, counter };
    requestLog.push(entry);
    const line = (outcome) => log?.(`${clock()} ${req.method} ${pathname} ${outcome}` +
      (counter === undefined ? '' : `  [counter ${counter}]`));

    if (hanging || (holdingCounters && counter !== undefined)) {
      held.add(res);
      res.on('close', () => held.delete(res));
      line('-> held, no answer');
      return;
    }
    let status;
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      status = answer(res, 405, 'text/plain; charset=utf-8', Buffer.from('only GET'));
    } else {
      status = route(pathname, res);
    }
    line(`-> ${status}`);
  }

  const server = http.createServer(onRequest);
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  // A client error (a malformed request) closes that connection only.
  server.on('clientError', (error, socket) => socket.destroy());

  let listening = false;
  async function listen(wanted) {
    await new Promise((resolve, reject) => {
      const fail = (error) => {
        server.off('listening', done);
        if (error.code === 'EADDRINUSE') {
          reject(Object.assign(new Error(`port ${wanted} on 127.0.0.1 is taken; ` +
            'choose another port (or port 0 for any free one)'), { code: error.code }));
        } else {
          reject(error);
        }
      };
      const done = () => {
        server.off('error', fail);
        resolve();
      };
      server.once('error', fail);
      server.once('listening', done);
      server.listen(wanted, '127.0.0.1');
    });
    listening = true;
  }
  await listen(port);
  const boundPort = server.address().port;

  return {
    port: boundPort,
    host,
    // The sample add-ons, as their catalogue records give them: { id, name, author, description,
    // folder, version }.
    addons: addons.map((addon) => ({ ...addon })),
    packageUrl: `${origin}${PACKAGE_PATH}`,

    // The catalogue text as served now.
    catalogue,
    // Serves this exact text as the catalogue; null goes back to the built one.
    setCatalogue(text) {
      if (text !== null && typeof text !== 'string') {
        throw new Error('the catalogue must be text or null');
      }
      catalogueOverride = text;
    },
    // Gives every add-on record this version; null goes back to each add-on's own.
    setAddonVersion(version) {
      addonVersion = version === null ? null : checkField('the add-on version', version);
    },
    // Offers a newer program: record 0 carries the version, and its address serves the file
    // (read now). null withdraws the offer.
    offerProgram(offer) {
      if (offer === null) {
        program = null;
        return;
      }
      const version = checkField('the program version', offer?.version);
      if (!version) throw new Error('the program version must not be empty');
      let data;
      try {
        data = fs.readFileSync(offer.file);
      } catch (error) {
        throw new Error(`the program file cannot be read: ${offer.file} ` +
          `(${error.code ?? error.message})`);
      }
      program = { data, version };
    },
    // The package answers 404 while set.
    setPackageMissing(missing) {
      packageMissing = Boolean(missing);
    },
    // While set, every request is taken and never answered; clearing it drops the connections
    // of the requests held meanwhile, so their clients see a failure.
    setHang(hang) {
      hanging = Boolean(hang);
      if (!hanging) dropHeld();
    },
    // For tests: while set, the counters alone are taken and never answered; clearing it drops
    // those held meanwhile.
    holdCounters(hold) {
      holdingCounters = Boolean(hold);
      if (!holdingCounters && !hanging) dropHeld();
    },
    // The requests so far, in order of arrival: { method, path, counter? }.
    requests() {
      return requestLog.map((entry) => ({ ...entry }));
    },
    clearRequests() {
      requestLog.length = 0;
    },
    // Closes the port and every connection; start() opens the same port again.
    async stop() {
      if (!listening) return;
      listening = false;
      const closed = new Promise((resolve) => server.close(resolve));
      for (const socket of sockets) socket.destroy();
      held.clear();
      await closed;
    },
    async start() {
      if (listening) return;
      await listen(boundPort);
    },
  };
}

const USAGE = 'usage: node demo/service.mjs [--port N] [--host NAME]';

function parseArguments(args) {
  const options = { port: 0 };
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === '--help' || arg === '-h') {
      console.log(USAGE);
      process.exit(0);
    }
    if (arg !== '--port' && arg !== '--host') {
      throw new Error(`unknown argument "${arg}" (${USAGE})`);
    }
    const value = args[++i];
    if (value === undefined) throw new Error(`${arg} needs a value (${USAGE})`);
    if (arg === '--port') {
      if (!/^\d+$/.test(value) || Number(value) > 65535) {
        throw new Error(`--port needs a number from 0 to 65535, got "${value}"`);
      }
      options.port = Number(value);
    } else {
      options.host = value;
    }
  }
  return options;
}

async function main() {
  let service;
  try {
    service = await startService({ ...parseArguments(process.argv.slice(2)), log: console.log });
  } catch (error) {
    console.error(`error: ${error.message}`);
    process.exit(error.code === 'EADDRINUSE' ? 1 : 2);
  }
  console.log(`demo add-on service listening on 127.0.0.1:${service.port} ` +
    `(addresses name http://${service.host})`);
  const end = async () => {
    await service.stop();
    process.exit(0);
  };
  process.on('SIGINT', end);
  process.on('SIGTERM', end);
}

const invokedPath = (() => {
  try {
    return process.argv[1] && fs.realpathSync(process.argv[1]);
  } catch {
    return null;
  }
})();
if (invokedPath === fileURLToPath(import.meta.url)) {
  await main();
}
