// The page's figures in headless chromium (scripts/bench-web runs this):
//   web_first_frame_ms  from the start of the page's load to its first picture on
//                       screen, median of fresh loads of a kept installation
//   web_first_visit_ms  the same for a browser's very first visit (a new profile
//                       each: nothing kept, nothing compiled yet), median of several
//   web_key_ms          main-thread time of one key stroke (the page's handler, the
//                       program's work and the picture), median of many
//   web_bytes           index.html + filledit.js + filledit.wasm, uncompressed
// with lines starting with '#' for the spread and the goals missed.
//   node tests/web/bench.js BUILD_WEB
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const buildWeb = path.resolve(process.argv[2] || 'build-web');
const LOADS = 15, FIRST_VISITS = 7, KEYS = 200;
const GOALS = {web_first_frame_ms: 300, web_first_visit_ms: 300, web_key_ms: 1, web_bytes: 512 * 1024};

function serve(folder) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
    fs.readFile(path.join(folder, path.basename(name)), (err, body) => {
      res.writeHead(err ? 404 : 200, {'Content-Type': types[path.extname(name)] || 'text/plain',
                                      'Cache-Control': 'no-store'});
      res.end(err ? '' : body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const spread = (xs) => `min ${Math.min(...xs).toFixed(2)}, median ${median(xs).toFixed(2)}, ` +
                       `max ${Math.max(...xs).toFixed(2)} of ${xs.length}`;

async function firstFrame(page, base) {
  await page.goto(base, {waitUntil: 'load'});
  await page.waitForFunction(() => Module.webHost && Module.webHost.firstFrameMs > 0, {timeout: 90000});
  return page.evaluate(() => Module.webHost.firstFrameMs);
}

// A browser of its own, with a new profile in `work`.
async function launch(work, name) {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--disable-gpu', '--user-data-dir=' + path.join(work, name)];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: process.env.FILLEDIT_CHROMIUM || '/usr/bin/chromium',
                           headless: true, args});
}

// Processor time (ms) of the browser's processes so far, from /proc.
function browserCpuMs(browser) {
  const tick = 10; // USER_HZ: 100 on Linux
  const stats = {};
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const f = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
      const rest = f.substring(f.lastIndexOf(')') + 2).split(' ');
      stats[pid] = {ppid: rest[1], cpu: (+rest[11] + +rest[12]) * tick};
    } catch (e) { /* gone meanwhile */ }
  }
  const ours = new Set([String(browser.process().pid)]);
  let total = 0, grew = true;
  while (grew) {
    grew = false;
    for (const pid in stats) {
      if (!ours.has(pid) && ours.has(stats[pid].ppid)) {
        ours.add(pid);
        grew = true;
      }
    }
  }
  for (const pid of ours) total += stats[pid] ? stats[pid].cpu : 0;
  return total;
}

// A browser just started loads pages of its own for a while (its address bar's
// pop-up, ...); a visit is measured once that is done, as a person's first visit
// comes in a browser that has been running: once its processes have used under
// 10 % of a processor for 300 ms (at most 15 s).
async function browserSettled(browser) {
  const until = Date.now() + 15000;
  let before = browserCpuMs(browser);
  while (Date.now() < until) {
    await new Promise((r) => setTimeout(r, 300));
    const now = browserCpuMs(browser);
    if (now - before < 30) return;
    before = now;
  }
}

async function openPage(browser) {
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 1024});
  return page;
}

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'filledit-web-bench-'));
  const server = await serve(buildWeb);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const figures = {};
  let browser = null;
  try {
    // A browser's very first visit: the page's code is compiled for the first time
    // and the installation laid out; each in a browser with a profile of its own.
    const visits = [];
    for (let i = 0; i < FIRST_VISITS; ++i) {
      browser = await launch(work, 'first-' + i);
      const page = await openPage(browser);
      await browserSettled(browser);
      visits.push(await firstFrame(page, base));
      await browser.close();
      browser = null;
    }
    console.log('# first picture, first visit (a new browser profile each, once the browser has ' +
                'started): ' + spread(visits));
    figures.web_first_visit_ms = median(visits);

    browser = await launch(work, 'kept');
    const page = await openPage(browser);
    await firstFrame(page, base); // the first visit lays the installation out
    const loads = [];
    for (let i = 0; i < LOADS; ++i) loads.push(await firstFrame(page, base));
    console.log('# first picture, later visits (the installation kept): ' + spread(loads));
    figures.web_first_frame_ms = median(loads);

    await page.waitForFunction(() => Module.webHost.running);
    const keys = [];
    for (let i = 0; i < KEYS; ++i) {
      await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
      keys.push(await page.evaluate(() => Module.webHost.lastKeyMs));
    }
    console.log('# key stroke (Right, Left on the main screen), main-thread ms: ' + spread(keys));
    figures.web_key_ms = median(keys);

    figures.web_bytes = ['index.html', 'filledit.js', 'filledit.wasm']
      .map((f) => fs.statSync(path.join(buildWeb, f)).size).reduce((a, b) => a + b, 0);
    await page.close();
  } finally {
    if (browser) await browser.close();
    server.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  for (const name of ['web_first_frame_ms', 'web_first_visit_ms', 'web_key_ms', 'web_bytes']) {
    const value = figures[name];
    console.log(`${name}: ${Number.isInteger(value) ? value : value.toFixed(2)}`);
    if (value > GOALS[name]) console.log(`# goal missed: ${name} at most ${GOALS[name]}`);
  }
})().catch((e) => {
  console.error('bench-web: ' + (e && e.stack || e));
  process.exit(1);
});
