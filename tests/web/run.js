// The page in a real browser: Debian's chromium, headless, driven by puppeteer-core.
//   node tests/web/run.js BUILD_WEB NATIVE_BUILD
// BUILD_WEB holds the page (scripts/web --build), NATIVE_BUILD the native filledit
// and fillib. Each check runs the same session on the native program (headless, in
// an installation laid out by fillib init, as the page's first visit lays it out) and
// in the page, and compares:
//   tour     the canvas pixel for pixel with the native screenshots at each `shot`
//            line of tests/web/sessions/tour.script (keys, the mouse under pointer
//            lock, Add, Copy, Res to each mode, Quit), and the files the page keeps
//            byte for byte with the native program's; then a reload shows them all
//   leaving  edits, then a reload without Quit: the page saved on the way out
//   two tabs the second waits while the first works, then starts with its edits
//   files    a library uploaded, then downloaded back byte for byte
//   folder   a folder opened in place (File System Access API; the origin-private
//            file system stands in for the picker): the files go back into it as
//            the native program leaves them, and a file changed there meanwhile is
//            not written over
//   plain server  a server that gives the code no type of its own: the page starts
//   text screen  a start-up error on the page's text screen, answered by Enter
// Prints one line a check and exits non-zero when one fails.
'use strict';
const {spawnSync} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const [buildWeb, nativeBuild] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!buildWeb || !nativeBuild) {
  console.error('usage: node tests/web/run.js BUILD_WEB NATIVE_BUILD');
  process.exit(2);
}
const SESSIONS = path.join(__dirname, 'sessions');
const CHROMIUM = process.env.FILLEDIT_CHROMIUM || '/usr/bin/chromium';
// What is missing for these checks: they are skipped (status 77) with the reason.
function skip(reason) {
  console.log('skipped: ' + reason);
  process.exit(77);
}
if (!fs.existsSync(path.join(buildWeb, 'index.html'))) skip('no page in ' + buildWeb + ' (scripts/web --build)');
if (!fs.existsSync(CHROMIUM)) skip('no ' + CHROMIUM + ' (Debian: chromium)');
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  skip('no puppeteer-core (npm ci in tests/web)');
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'filledit-web-test-'));
const EGA = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
  [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
  [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
];
const LIBRARY = 'TALVO/WORK/TALVO.FIL';

// ---- The native program ----

// The demo installation as fillib init lays it out, with its own XDG folders.
function nativeInstall(name) {
  const root = path.join(work, name);
  const c = path.join(root, 'c');
  const made = spawnSync(path.join(nativeBuild, 'fillib'), ['init', c, '--course', 'DEMO']);
  if (made.status !== 0) throw new Error('fillib init failed: ' + made.stderr);
  for (const f of ['state', 'data', 'home', 'shots']) fs.mkdirSync(path.join(root, f));
  return {root, c};
}

// Runs `script` (shot lines "shot @/NAME.png" into the installation's shots/) on
// course DEMO, or `course`.
function nativeRun(install, script, course = 'DEMO') {
  const file = path.join(install.root, 'script');
  fs.writeFileSync(file, script.replace(/^shot @\//gm, 'shot ' + install.root + '/shots/'));
  const env = {
    PATH: process.env.PATH, TALVO_VIDEO: 'headless', TALVO_SCRIPT: file,
    TALVO_DRIVE_C: install.c, HOME: path.join(install.root, 'home'),
    XDG_STATE_HOME: path.join(install.root, 'state'), XDG_DATA_HOME: path.join(install.root, 'data'),
  };
  const run = spawnSync(path.join(nativeBuild, 'filledit'), ['cX' + course],
                        {cwd: path.join(install.c, 'TALVO', course), env});
  if (run.status !== 0) throw new Error('the native run ended with ' + run.status + ': ' + run.stderr);
}

// Every file of drive C:, by its path below it.
function nativeFiles(install) {
  const files = {};
  (function walk(dir, rel) {
    for (const name of fs.readdirSync(dir)) {
      const full = path.join(dir, name), r = rel ? rel + '/' + name : name;
      if (fs.statSync(full).isDirectory()) walk(full, r);
      else files[r] = fs.readFileSync(full);
    }
  })(install.c, '');
  return files;
}

// The colour numbers of a palette PNG (as the native program writes them).
function readPalettePng(file) {
  const data = fs.readFileSync(file);
  let pos = 8, width = 0, height = 0;
  const idat = [];
  while (pos < data.length) {
    const length = data.readUInt32BE(pos), type = data.toString('latin1', pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3) throw new Error(file + ': not an 8-bit palette PNG');
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(width * height);
  let previous = Buffer.alloc(width);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const row = Buffer.from(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? row[x - 1] : 0, b = previous[x], c = x > 0 ? previous[x - 1] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (row[x] + add) & 255;
    }
    row.copy(pixels, y * width);
    previous = row;
  }
  return {width, height, pixels};
}

// ---- The page ----

// A static server of `folder`; `wasmType` is the type it gives the program's code.
function serve(folder, wasmType = 'application/wasm') {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': wasmType};
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, path.basename(name));
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                          'Cache-Control': 'no-store'});
      res.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function launch() {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--disable-gpu', '--user-data-dir=' + path.join(work, 'profile')];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox'); // root has no sandbox
  return puppeteer.launch({executablePath: CHROMIUM, headless: true, args});
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The longest a wait for the page may take: generous, for a slow or loaded machine.
// Every wait ends as soon as what it waits for is there; none sleeps a fixed time.
const WAIT_MS = 90000;

async function newPage(browser) {
  const page = await browser.newPage();
  page.setDefaultTimeout(WAIT_MS);
  page.setDefaultNavigationTimeout(WAIT_MS);
  await page.setViewport({width: 640, height: 560});
  return page;
}

// Waits until the program has handled all it was given and sleeps for more (the
// page's key and mouse events run it at once, until it sleeps again), or has ended.
async function settled(page) {
  await page.waitForFunction(() => Module.webHost &&
                             (!Module.webHost.running || Module.webHost.wake !== null));
}

// Waits until the program runs on `course` (its title names it) and sleeps for input.
async function programStarted(page, course = 'DEMO') {
  await page.waitForFunction((c) => document.title.startsWith('filledit - ' + c) &&
                             Module.webHost && Module.webHost.running, {}, course);
  await settled(page);
}

// Waits until the run has ended and its files are stored in the browser.
async function runEnded(page) {
  await page.waitForFunction(() => !document.getElementById('ended').hidden &&
                             /kept in this browser|saved in the folder|could not/.test(
                               document.getElementById('status').textContent));
}

// The canvas as colour numbers.
async function canvasColours(page) {
  const shot = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return {width: canvas.width, height: canvas.height, rgb: btoa(text)};
  });
  const rgb = Buffer.from(shot.rgb, 'base64');
  const pixels = Buffer.alloc(shot.width * shot.height);
  for (let i = 0; i < pixels.length; ++i) {
    const c = EGA.findIndex((e) => e[0] === rgb[3 * i] && e[1] === rgb[3 * i + 1] && e[2] === rgb[3 * i + 2]);
    pixels[i] = c < 0 ? 255 : c;
  }
  return {width: shot.width, height: shot.height, pixels};
}

// Every file the page keeps of drive C:, by its path below it.
async function pageFiles(page) {
  const files = await page.evaluate(() => {
    const out = {};
    (function walk(dir, rel) {
      for (const name of Module.FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const full = dir + '/' + name, r = rel ? rel + '/' + name : name;
        if (Module.FS.isDir(Module.FS.stat(full).mode)) walk(full, r);
        else out[r] = btoa(String.fromCharCode.apply(null, Module.FS.readFile(full)));
      }
    })('/filledit/c', '');
    return out;
  });
  for (const k in files) files[k] = Buffer.from(files[k], 'base64');
  return files;
}

const KEY_NAMES = {
  Esc: 'Escape', Enter: 'Enter', Backspace: 'Backspace', Tab: 'Tab', Space: 'Space',
  Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', Home: 'Home',
  End: 'End', PgUp: 'PageUp', PgDn: 'PageDown', Ins: 'Insert', Del: 'Delete',
};

// Plays a script line into the page as a person would at its keyboard and mouse.
async function playLine(page, line, onShot) {
  const mouse = /^mouse (-?\d+) (-?\d+)$/.exec(line);
  const button = /^(click|press|release) (left|right|both)$/.exec(line);
  if (line.startsWith('shot ')) return onShot(line.substring(5).replace(/^@\//, ''));
  if (mouse || button) await holdPointer(page);
  if (mouse) {
    // Mickeys as the page's pixels: a pattern-editor cell (15 x 7 picture pixels) is
    // 21 mickeys across and 42 down (machine/hosts/window_shape.h).
    const box = await (await page.$('#screen')).boundingBox();
    const fb = await page.evaluate(() => [document.getElementById('screen').width,
                                          document.getElementById('screen').height]);
    const dx = Math.round(+mouse[1] * 15 * box.width / (21 * fb[0]));
    const dy = Math.round(+mouse[2] * 7 * box.height / (42 * fb[1]));
    pointer.x += dx;
    pointer.y += dy;
    await page.mouse.move(pointer.x, pointer.y);
  } else if (button) {
    const which = button[2] === 'both' ? ['left', 'right'] : [button[2]];
    for (const b of which) if (button[1] !== 'release') await page.mouse.down({button: b});
    for (const b of which) if (button[1] !== 'press') await page.mouse.up({button: b});
  } else if (KEY_NAMES[line]) {
    await page.keyboard.press(KEY_NAMES[line]);
  } else if (line.length === 1) {
    const shifted = /[A-Z]/.test(line);
    if (shifted) await page.keyboard.down('Shift');
    await page.keyboard.press(line);
    if (shifted) await page.keyboard.up('Shift');
  } else {
    throw new Error('the browser test cannot play the line: ' + line);
  }
  await settled(page);
}

const pointer = {x: 0, y: 0};
// The pointer under lock: a click on the picture takes it (the page keeps that click).
async function holdPointer(page) {
  if (await page.evaluate(() => !!document.pointerLockElement)) return;
  const box = await (await page.$('#screen')).boundingBox();
  pointer.x = box.x + box.width / 2;
  pointer.y = box.y + box.height / 2;
  await page.mouse.click(pointer.x, pointer.y);
  await page.waitForFunction(() => !!document.pointerLockElement);
  // Past the taking click, which the page keeps for a moment after taking the pointer.
  await page.waitForFunction(() => performance.now() > Module.webHost.swallowClickUntil);
}

async function playScript(page, script, onShot) {
  for (const raw of script.split('\n')) {
    const line = raw.trim();
    if (line && !line.startsWith('#')) await playLine(page, line, onShot);
  }
}

function sameFiles(got, want, what) {
  const problems = [];
  const names = new Set([...Object.keys(got), ...Object.keys(want)]);
  for (const name of names) {
    if (!got[name]) problems.push(what + ': ' + name + ' is missing');
    else if (!want[name]) problems.push(what + ': ' + name + ' should not be there');
    else if (!got[name].equals(want[name])) problems.push(what + ': ' + name + ' differs');
  }
  return problems;
}

// ---- The checks ----

async function tour(browser, base) {
  const problems = [];
  const script = fs.readFileSync(path.join(SESSIONS, 'tour.script'), 'utf8');
  const native = nativeInstall('tour');
  nativeRun(native, script);
  const page = await newPage(browser);
  await page.goto(base, {waitUntil: 'load'});
  await programStarted(page);
  let shots = 0;
  await playScript(page, script, async (name) => {
    const want = readPalettePng(path.join(native.root, 'shots', name));
    const got = await canvasColours(page);
    ++shots;
    if (got.width !== want.width || got.height !== want.height)
      problems.push(`${name}: the canvas is ${got.width} x ${got.height}, not ${want.width} x ${want.height}`);
    else if (!got.pixels.equals(want.pixels)) {
      let n = 0;
      for (let i = 0; i < got.pixels.length; ++i) n += got.pixels[i] !== want.pixels[i];
      problems.push(`${name}: ${n} pixels differ from the native screenshot`);
    }
  });
  await runEnded(page);
  problems.push(...sameFiles(await pageFiles(page), nativeFiles(native), 'after Quit'));
  await page.reload({waitUntil: 'load'});
  await programStarted(page);
  problems.push(...sameFiles(await pageFiles(page), nativeFiles(native), 'after a reload'));
  await page.close();
  return {problems, native, detail: shots + ' pictures compared'};
}

// Edits, then the page is reloaded without Quit: the run ends as closing the window
// does, and what the reload loads is what the native program saves on Quit.
async function leaving(browser, base, native) {
  const edits = 'Right\nm\nf\nDown\nf\nEsc\nc\nRight\nRight\nEnter\n';
  nativeRun(native, edits + 'q\n');
  const page = await newPage(browser);
  await page.goto(base, {waitUntil: 'load'});
  await programStarted(page);
  await playScript(page, edits, () => {});
  await page.reload({waitUntil: 'load'});
  await programStarted(page);
  const problems = sameFiles(await pageFiles(page), nativeFiles(native), 'after leaving');
  await page.close();
  return {problems, detail: 'reload without Quit'};
}

// Two tabs: the second waits, saying so, while the first works on the installation,
// and starts, with the first one's edits, once the first is closed.
async function twoTabs(browser, base) {
  const problems = [];
  const first = await newPage(browser);
  await first.goto(base, {waitUntil: 'load'});
  await programStarted(first);
  const second = await newPage(browser);
  await second.goto(base, {waitUntil: 'load'});
  await second.waitForFunction(() => /open in another tab/.test(document.getElementById('status').textContent))
    .catch(() => problems.push('the second tab did not wait'));
  if (await second.evaluate(() => !!(Module.webHost && Module.webHost.running)))
    problems.push('the second tab runs beside the first');
  await playScript(first, 'a\nA\nf\nEsc\n', () => {});
  // The library file as it was before the session, which keeps its edits in memory
  // until the run ends.
  const before = await first.evaluate(() => btoa(String.fromCharCode.apply(null,
    Module.FS.readFile('/filledit/c/TALVO/WORK/TALVO.FIL'))));
  await first.close({runBeforeUnload: true});
  try {
    await programStarted(second);
    const seen = (await pageFiles(second))[LIBRARY];
    // The second tab's library is the one the first saved on its way out, not the
    // one from before.
    if (!seen || seen.toString('base64') === before) problems.push('the second tab did not get the first one\'s edits');
  } catch (e) {
    problems.push('the second tab did not start once the first was closed');
  }
  await second.close();
  return {problems, detail: 'one at a time'};
}

// A library uploaded, then downloaded back.
async function files(browser, base) {
  const count = 7;
  const library = Buffer.alloc(2 + 32 * count);
  library.writeUInt16LE(count, 0);
  for (let i = 2; i < library.length; ++i) library[i] = (i * 37 + 11) & 255;
  const upload = path.join(work, 'TALVO.FIL');
  fs.writeFileSync(upload, library);
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);

  const page = await newPage(browser);
  await page.goto(base, {waitUntil: 'load'});
  await programStarted(page);
  const input = await page.$('#upload');
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}), input.uploadFile(upload)]);
  await programStarted(page);
  const problems = [];
  const kept = (await pageFiles(page))[LIBRARY];
  if (!kept || !kept.equals(library)) problems.push('the uploaded library is not the one kept');
  const session = await page.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.click('#download');
  // A download has its name once it is whole (chromium writes it under another first).
  const got = path.join(downloads, 'TALVO.FIL'), course = path.join(downloads, 'DEMO.CRS');
  for (const until = Date.now() + WAIT_MS; Date.now() < until && !(fs.existsSync(got) && fs.existsSync(course));)
    await sleep(50);
  if (!fs.existsSync(got)) problems.push('no library was downloaded');
  else if (!fs.readFileSync(got).equals(library)) problems.push('the downloaded library differs from the uploaded one');
  if (!fs.existsSync(course)) problems.push('no course was downloaded');
  await page.close();
  return {problems, detail: library.length + ' bytes there and back'};
}

// A library of `count` patterns, each made of `seed`.
function libraryOf(count, seed) {
  const library = Buffer.alloc(2 + 32 * count);
  library.writeUInt16LE(count, 0);
  for (let i = 2; i < library.length; ++i) library[i] = (i * seed + 11) & 255;
  return library;
}

// The files of the page's folder as the page sees it (the origin-private file system
// stands in for a folder picked with the File System Access API: same handles).
async function pickedFiles(page) {
  const files = await page.evaluate(async () => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('picked');
    const out = {};
    for await (const [name, handle] of dir.entries()) {
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      out[name] = btoa(String.fromCharCode.apply(null, bytes));
    }
    return out;
  });
  for (const k in files) files[k] = Buffer.from(files[k], 'base64');
  return files;
}

// A folder opened in place: the session's files go back into it (with their backups),
// as the native program leaves them in its own folder; then a file changed there
// meanwhile is not written over, this version going beside it.
async function folderInPlace(browser, base) {
  const problems = [];
  const native = nativeInstall('folder');
  const course = fs.readFileSync(path.join(native.c, 'TALVO', 'DEMO', 'DEMO.CRS'));
  const library = libraryOf(9, 53);
  fs.mkdirSync(path.join(native.c, 'TALVO', 'MINE'));
  fs.writeFileSync(path.join(native.c, 'TALVO', 'MINE', 'MINE.CRS'), course);
  fs.writeFileSync(path.join(native.c, 'TALVO', 'WORK', 'TALVO.FIL'), library);
  const edits = 'Right\nm\nf\nDown\nf\nEsc\nc\nRight\nEnter\n';
  nativeRun(native, edits + 'q\n', 'MINE');

  const page = await newPage(browser);
  await page.goto(base, {waitUntil: 'load'});
  await programStarted(page);
  await page.evaluate(async (courseText, libraryText) => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry('picked', {recursive: true}).catch(() => {});
    const dir = await root.getDirectoryHandle('picked', {create: true});
    const put = async (name, text) => {
      const w = await (await dir.getFileHandle(name, {create: true})).createWritable();
      await w.write(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
      await w.close();
    };
    await put('mine.crs', courseText); // a DOS name in any case
    await put('TALVO.FIL', libraryText);
    window.showDirectoryPicker = async () => dir;
  }, course.toString('base64'), library.toString('base64'));
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click('#folder')]);
  await programStarted(page, 'MINE');
  await playScript(page, edits + 'q\n', () => {});
  await page.waitForFunction(() => /saved in the folder/.test(document.getElementById('status').textContent));
  const want = {
    'mine.crs': fs.readFileSync(path.join(native.c, 'TALVO', 'MINE', 'MINE.CRS')),
    'MINE.CBK': fs.readFileSync(path.join(native.c, 'TALVO', 'MINE', 'MINE.CBK')),
    'TALVO.FIL': fs.readFileSync(path.join(native.c, 'TALVO', 'WORK', 'TALVO.FIL')),
    'TALVO.FBK': fs.readFileSync(path.join(native.c, 'TALVO', 'WORK', 'TALVO.FBK')),
  };
  problems.push(...sameFiles(await pickedFiles(page), want, 'the folder'));

  // Another program changes the library while the page works on it.
  await page.reload({waitUntil: 'load'});
  await programStarted(page, 'MINE');
  const theirs = libraryOf(4, 71);
  await page.evaluate(async (text) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('picked');
    const w = await (await dir.getFileHandle('TALVO.FIL')).createWritable();
    await w.write(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
    await w.close();
  }, theirs.toString('base64'));
  await playScript(page, 'a\nA\nf\nEsc\nq\n', () => {});
  await page.waitForFunction(() => /saved in the folder/.test(document.getElementById('status').textContent));
  const after = await pickedFiles(page);
  if (!after['TALVO.FIL'] || !after['TALVO.FIL'].equals(theirs))
    problems.push('the library changed in the folder meanwhile was written over');
  const ours = (await page.evaluate(() => btoa(String.fromCharCode.apply(null,
    Module.FS.readFile('/filledit/folder/TALVO/WORK/TALVO.FIL')))));
  if (!after['TALVO.F01'] || !after['TALVO.F01'].equals(Buffer.from(ours, 'base64')))
    problems.push('this version of the library is not beside it as TALVO.F01: ' + Object.keys(after).join(' ') + ' / ' + await page.evaluate(() => document.getElementById('status').textContent));
  // Back to the browser's own files.
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click('#browser-files')]);
  await programStarted(page);
  await page.close();
  return {problems, detail: 'edited in place, then changed there meanwhile'};
}

// A server that does not give the program's code its type (application/wasm): the
// page compiles it whole instead of as it streams in, and starts as well. (Another
// port, so another address: a first visit there.)
async function plainServer(browser) {
  const server = await serve(buildWeb, 'application/octet-stream');
  const problems = [];
  const page = await newPage(browser);
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`, {waitUntil: 'load'});
    await programStarted(page);
  } catch (e) {
    problems.push('the page did not start: ' + await page.evaluate(() => document.getElementById('status').textContent));
  }
  await page.close();
  server.close();
  return {problems, detail: 'the code as application/octet-stream'};
}

// A start-up error shows on the page's text screen, and Enter answers it; the page
// says the run ended. (Last: it spoils the installation.)
async function textScreen(browser, base) {
  const page = await newPage(browser);
  await page.goto(base, {waitUntil: 'load'});
  await programStarted(page);
  await page.keyboard.press('q');
  await runEnded(page);
  await page.evaluate(() => {
    Module.FS.writeFile('/filledit/c/TALVO.CFG', 'x');
    return Filledit.store();
  });
  await page.reload({waitUntil: 'load'});
  const problems = [];
  try {
    await page.waitForFunction(() => /\(Press return\)/.test(document.getElementById('text-screen').textContent) &&
                               !document.getElementById('text-screen').hidden);
  } catch (e) {
    problems.push('no message on the text screen: ' +
                  JSON.stringify(await page.evaluate(() => document.getElementById('text-screen').textContent)));
  }
  await page.keyboard.press('Enter');
  try {
    await page.waitForFunction(() => !document.getElementById('ended').hidden);
  } catch (e) {
    problems.push('Enter did not end the run');
  }
  await page.close();
  return {problems, detail: 'a broken TALVO.CFG'};
}

(async () => {
  const server = await serve(buildWeb);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const browser = await launch();
  let failed = 0;
  const report = (name, result) => {
    failed += result.problems.length ? 1 : 0;
    console.log((result.problems.length ? 'FAIL ' : 'ok   ') + name + ' (' + result.detail + ')');
    for (const p of result.problems) console.log('     ' + p);
  };
  try {
    const t = await tour(browser, base);
    report('tour', t);
    report('leaving', await leaving(browser, base, t.native));
    report('two tabs', await twoTabs(browser, base));
    report('files', await files(browser, base));
    report('folder', await folderInPlace(browser, base));
    report('plain server', await plainServer(browser));
    report('text screen', await textScreen(browser, base));
  } catch (e) {
    console.log('FAIL ' + (e && e.stack || e));
    failed += 1;
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  process.exit(failed ? 1 : 0);
})();
