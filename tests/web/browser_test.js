// The simulator's web page in a real browser: Debian's Chromium, headless, driven through the
// DevTools protocol. The page is served by scripts/web's server on 127.0.0.1; the reference frames
// come from tarnwick-sim runs at known virtual times, and every frame the page shows must equal its
// reference byte for byte. Each step waits for what it can see (the page's state, the canvas's
// pixels, a downloaded file), each with a deadline; nothing relies on a sleep.
//
//   node browser_test.js SIM PAGE_DIR GOLDEN OUT_DIR
//
// Exit status 0: passed; 1: failed; 77: skipped (no page built, or Chromium cannot start here).
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { Browser } = require('./cdp');
const png = require('./png');

const [sim, pageDir, goldenFile, outDir] = process.argv.slice(2);
const SKIP = 77;
const WIDTH = 800;
const HEIGHT = 480;
const BUTTON = [400, 335]; // on the screen's button
const KNOB_START = [102, 410]; // the slider's knob at value 0
const KNOB_MID = [420, 410];
const STEP_MS = 20000; // deadline of one visible step, generous for a loaded machine

// ---- Reference frames from tarnwick-sim ---------------------------------------------------------
function runSim(name, args, script) {
  const dir = path.join(outDir, 'sim', name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  if (script) fs.writeFileSync(path.join(dir, 'script.txt'), script);
  execFileSync(sim, ['--headless', ...args, ...(script ? ['--script', 'script.txt'] : [])], { cwd: dir, stdio: 'pipe' });
  return (file) => png.read(path.join(dir, file));
}

function references() {
  const blitter = runSim('blitter', ['--run-ms', '500', '--screenshot', 'start.png']);
  const cpu = runSim('cpu-only', ['--cpu-only', '--run-ms', '500', '--screenshot', 'start.png']);
  const input = runSim('input', [],
    `400 screenshot start.png
500 touch ${BUTTON.join(' ')}
900 screenshot pressed.png
1000 release
1300 touch ${KNOB_START.join(' ')}
1600 touch ${KNOB_MID.join(' ')}
2000 screenshot slider.png
2100 release
2500 screenshot slider-released.png
2500 quit
`);
  return {
    start: blitter('start.png'),
    cpuStart: cpu('start.png'),
    pressed: input('pressed.png'),
    slider: input('slider.png'),
    sliderReleased: input('slider-released.png'),
    inputStart: input('start.png'),
  };
}

// ---- The page's server ----------------------------------------------------------------------------
function serve(extra) {
  const server = spawn('python3', [path.join(__dirname, '..', '..', 'web', 'serve.py'), '--dir', pageDir,
    '--port', '0', '--until-stdin-closes', ...extra], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/)\n/);
      if (m) resolve({ url: m[1], stop: () => server.kill() });
    });
    server.once('exit', (code) => reject(new Error(`the page server ended with status ${code}`)));
  });
}

// ---- Helpers on a page ------------------------------------------------------------------------------
// FNV-1a over the canvas's RGB, as png.hash computes it over a reference.
const HASH = `window.__twHash = () => {
  const d = document.getElementById('panel').getContext('2d').getImageData(0, 0, ${WIDTH}, ${HEIGHT}).data;
  let h = 0x811c9dc5;
  for (let i = 0; i < d.length; i += 4) {
    h = Math.imul(h ^ d[i], 0x01000193) >>> 0;
    h = Math.imul(h ^ d[i + 1], 0x01000193) >>> 0;
    h = Math.imul(h ^ d[i + 2], 0x01000193) >>> 0;
  }
  return h;
}`;

async function canvasImage(page) {
  const url = await page.evaluate("document.getElementById('panel').toDataURL('image/png')");
  return png.decode(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// Waits until the canvas shows exactly the reference; on time-out keeps both images for inspection.
async function expectCanvas(page, reference, what) {
  const want = png.hash(reference);
  try {
    await page.waitFor(`__twHash() === ${want}`, STEP_MS, what);
  } catch (e) {
    const actual = await canvasImage(page);
    const stem = path.join(outDir, what.replace(/[^a-z0-9]+/gi, '_'));
    png.write(`${stem}.actual.png`, actual);
    png.write(`${stem}.expected.png`, reference);
    throw new Error(`the canvas does not show ${what}: ${png.compare(actual, reference).text}; see ${stem}.*.png`);
  }
}

async function openPage(browser, url, width = 1024, height = 768, mobile = false, before = '') {
  const page = await browser.newPage();
  if (before) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: before });
  await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile });
  if (mobile) await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
  await page.goto(url);
  await page.evaluate(HASH);
  return page;
}

async function waitRunning(page, ms) {
  await page.waitFor(`tarnwick.state !== 'loading' && (tarnwick.state !== 'running' || tarnwick.frameMs() >= ${ms})`,
    STEP_MS, `${ms} ms of virtual time on the page`);
  const state = await page.evaluate('tarnwick.state');
  if (state !== 'running') {
    throw new Error(`the page is ${state}: ${await page.evaluate('tarnwick.message')}\n${page.console.join('\n')}`);
  }
}

// Page coordinates of a display pixel (the canvas may be scaled).
// A finger that lifts and lands again within one touch sample is not seen: the steps of a gesture
// are spaced in the page's virtual time (waited for as a condition, not slept).
async function afterVirtualMs(page, ms) {
  const t = await page.evaluate('tarnwick.virtualMs()');
  await page.waitFor(`tarnwick.virtualMs() >= ${t + ms}`, STEP_MS, `${ms} ms of virtual time on the page`);
}

async function at(page, [x, y]) {
  const r = await page.evaluate("(() => { const r = document.getElementById('panel').getBoundingClientRect(); " +
    'return [r.left, r.top, r.width, r.height]; })()');
  return [r[0] + ((x + 0.5) * r[2]) / WIDTH, r[1] + ((y + 0.5) * r[3]) / HEIGHT];
}

async function centreOf(page, id) {
  return page.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect(); ` +
    'return [r.left + r.width / 2, r.top + r.height / 2]; })()');
}

function assert(ok, message) {
  if (!ok) throw new Error(message);
}

// ---- The cases ----------------------------------------------------------------------------------------
const cases = [];
const test = (name, fn) => cases.push({ name, fn });

// Every frame the page draws, with its hash and the virtual time it was taken at.
const RECORD_FRAMES = `window.__twFrames = [];
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
  const d = image.data;
  let h = 0x811c9dc5;
  for (let i = 0; i < d.length; i += 4) {
    h = Math.imul(h ^ d[i], 0x01000193) >>> 0;
    h = Math.imul(h ^ d[i + 1], 0x01000193) >>> 0;
    h = Math.imul(h ^ d[i + 2], 0x01000193) >>> 0;
  }
  window.__twFrames.push({ hash: h, ms: window.tarnwick.frameMs() });
  return put.call(this, image, ...rest);
};`;
// The firmware shows its first screen about 200 ms after reset; frames before it are the boot's.
const START_SCREEN_MS = 200;

// The start-up frame, drawn with the blitter and by the CPU only, equals tarnwick-sim's; the boot's
// frames before it are shown as they come.
for (const c of [
  { name: 'blitter', query: '', ref: (r) => r.start },
  { name: 'cpu-only', query: '?cpu-only', ref: (r) => r.cpuStart, golden: true },
]) {
  test(`start-up frame (${c.name}) equals tarnwick-sim's, after the boot's frames`, async (ctx) => {
    const page = await openPage(ctx.browser, ctx.url + c.query, 1024, 768, false, RECORD_FRAMES);
    await waitRunning(page, 500);
    await expectCanvas(page, c.ref(ctx.refs), `the ${c.name} start-up frame`);
    const frames = await page.evaluate('__twFrames');
    const start = png.hash(c.ref(ctx.refs));
    const first = frames.findIndex((f) => f.hash === start);
    assert(first > 0 && frames[0].ms < START_SCREEN_MS,
      `the page drew no boot frame before the start screen: ${JSON.stringify(frames.slice(0, 6))}`);
    if (c.golden) {
      const golden = png.read(goldenFile);
      assert(png.compare(golden, c.ref(ctx.refs)).pixels === 0, 'tarnwick-sim --cpu-only does not match the golden frame');
      await expectCanvas(page, golden, 'the golden start-up frame');
    }
  });
}

// Mouse, space bar and the page's push button press the screen's button; the slider follows a drag.
test('mouse, space bar, push-button control and slider drag act as in tarnwick-sim', async (ctx) => {
  const page = await openPage(ctx.browser, ctx.url);
  const r = ctx.refs;
  await waitRunning(page, 400);
  const size = await page.evaluate("(() => { const r = document.getElementById('panel').getBoundingClientRect(); " +
    'return `${r.width}x${r.height}`; })()');
  assert(size === `${WIDTH}x${HEIGHT}`, `on a wide screen the canvas is ${size}, not 1:1`);
  await expectCanvas(page, r.inputStart, 'the start-up frame');

  const button = await at(page, BUTTON);
  await page.mouse('mouseMoved', ...button);
  await page.mouse('mousePressed', ...button);
  await expectCanvas(page, r.pressed, 'the pressed button while the mouse button is held');
  await page.mouse('mouseReleased', ...button);
  await expectCanvas(page, r.inputStart, 'the start frame after the mouse button was released');

  await page.key('keyDown', ' ', 'Space', 32);
  await expectCanvas(page, r.pressed, 'the pressed button while the space bar is held');
  await page.key('keyUp', ' ', 'Space', 32);
  await expectCanvas(page, r.inputStart, 'the start frame after the space bar was released');

  const control = await centreOf(page, 'push-button');
  await page.mouse('mouseMoved', ...control);
  await page.mouse('mousePressed', ...control);
  await expectCanvas(page, r.pressed, 'the pressed button while the page\'s push button is held');
  await page.mouse('mouseReleased', ...control);
  await expectCanvas(page, r.inputStart, 'the start frame after the page\'s push button was released');

  // The references must show a drag, or the comparison below proves nothing.
  assert(png.hash(r.slider) !== png.hash(r.inputStart), 'the simulator\'s reference shows no drag of the slider');
  const from = await at(page, KNOB_START);
  const to = await at(page, KNOB_MID);
  await afterVirtualMs(page, 300);
  await page.mouse('mouseMoved', ...from);
  await page.mouse('mousePressed', ...from);
  await afterVirtualMs(page, 300);
  for (let i = 1; i <= 8; i++) await page.mouse('mouseMoved', from[0] + ((to[0] - from[0]) * i) / 8, to[1]);
  await expectCanvas(page, r.slider, 'the slider dragged to the middle');
  await page.mouse('mouseReleased', ...to);
  await expectCanvas(page, r.sliderReleased, 'the slider released in the middle');
  // Back to the left end and released: the start-up screen again.
  const left = await at(page, [0, KNOB_START[1]]);
  await afterVirtualMs(page, 300);
  await page.mouse('mousePressed', ...to);
  await afterVirtualMs(page, 300);
  await page.mouse('mouseMoved', ...left);
  await afterVirtualMs(page, 300);
  await page.mouse('mouseReleased', ...left);
  await expectCanvas(page, r.inputStart, 'the start frame with the slider back at its left end');
});

// On a phone the canvas is scaled down to fit, and a finger on it is the finger on the panel.
test('on a phone-sized screen the panel fits and a touch presses the button', async (ctx) => {
  const page = await openPage(ctx.browser, ctx.url, 390, 844, true);
  await waitRunning(page, 400);
  const width = await page.evaluate("document.getElementById('panel').getBoundingClientRect().width");
  assert(width > 300 && width <= 390, `the canvas is ${width} px wide on a 390 px screen`);
  await expectCanvas(page, ctx.refs.inputStart, 'the start-up frame on a phone');
  const button = await at(page, BUTTON);
  await page.touch('touchStart', ...button);
  await expectCanvas(page, ctx.refs.pressed, 'the pressed button while the finger is on it');
  await page.touch('touchEnd', ...button);
  await expectCanvas(page, ctx.refs.inputStart, 'the start frame after the finger was lifted');
});

// Pause stops virtual time, resume goes on; x4 runs faster than the wall clock allows x1 to.
test('pause, resume and speed', async (ctx) => {
  const page = await openPage(ctx.browser, ctx.url);
  await waitRunning(page, 200);
  const click = async (id) => {
    const c = await centreOf(page, id);
    await page.mouse('mouseMoved', ...c);
    await page.mouse('mousePressed', ...c);
    await page.mouse('mouseReleased', ...c);
  };
  await click('pause');
  await page.waitFor("document.getElementById('pause').textContent === 'resume'", STEP_MS, 'the resume label');
  // The run control sees the pause at its next heartbeat (a virtual millisecond).
  const paused = await page.waitFor(`(async () => { const a = tarnwick.virtualMs();
    await new Promise((r) => setTimeout(r, 300)); return tarnwick.virtualMs() === a ? a + 1 : 0; })()`,
  STEP_MS, 'virtual time to stand still') - 1;
  await click('pause');
  await page.waitFor(`tarnwick.virtualMs() > ${paused}`, STEP_MS, 'virtual time to go on after resume');

  const rate = (speed) => page.evaluate(`(async () => {
    tarnwick.setSpeed(${speed});
    await new Promise((r) => setTimeout(r, 200));
    const v0 = tarnwick.virtualMs(), t0 = performance.now();
    await new Promise((r) => setTimeout(r, 1500));
    return (tarnwick.virtualMs() - v0) / (performance.now() - t0); })()`);
  // Bounds leave room for a catch-up after a hold-up on a loaded machine (at most 250 ms).
  const x1 = await rate(1);
  assert(x1 > 0.3 && x1 <= 1.25, `at x1 virtual time ran ${x1.toFixed(2)} times the wall clock`);
  await click('speed-4');
  await page.waitFor("tarnwick.speed === 4", STEP_MS, 'speed x4 chosen');
  const x4 = await rate(4);
  assert(x4 > 1.5 && x4 <= 5, `at x4 virtual time ran ${x4.toFixed(2)} times the wall clock`);
  ctx.note(`virtual time: x1 ran at ${x1.toFixed(2)}, x4 at ${x4.toFixed(2)} times the wall clock`);
});

// "save screenshot" downloads the panel's frame as a PNG.
test('save screenshot downloads the shown frame', async (ctx) => {
  const dir = path.join(outDir, 'downloads');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  await ctx.browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  const page = await openPage(ctx.browser, ctx.url);
  await waitRunning(page, 500);
  await expectCanvas(page, ctx.refs.start, 'the start-up frame');
  const c = await centreOf(page, 'screenshot');
  await page.mouse('mouseMoved', ...c);
  await page.mouse('mousePressed', ...c);
  await page.mouse('mouseReleased', ...c);
  const deadline = Date.now() + STEP_MS;
  let file;
  while (!(file = fs.readdirSync(dir).find((f) => /^tarnwick-\d+ms\.png$/.test(f)))) {
    assert(Date.now() < deadline, `no screenshot was downloaded (${fs.readdirSync(dir).join(', ')})`);
    await new Promise((r) => setTimeout(r, 50));
  }
  const shot = png.read(path.join(dir, file));
  const d = png.compare(shot, ctx.refs.start);
  assert(d.pixels === 0, `the downloaded ${file}: ${d.text}`);
});

// Without cross-origin isolation (an ordinary server) or without WebAssembly the page says why, and
// a bad option in the address ends the run with the simulator's own message.
for (const c of [
  { name: 'a server without the isolation headers', plain: true, state: 'unsupported', text: /cross-origin isolation/ },
  // As a browser without the feature would be: the page's scripts find no WebAssembly.
  { name: 'a browser without WebAssembly', before: 'delete window.WebAssembly;', state: 'unsupported', text: /WebAssembly/ },
  { name: 'a bad option in the address', query: '?bogus', state: 'ended', text: /status 2[^]*unknown option --bogus/ },
]) {
  test(`${c.name} gets a clear message`, async (ctx) => {
    const url = (c.plain ? ctx.plainUrl : ctx.url) + (c.query || '');
    const page = await openPage(ctx.browser, url, 1024, 768, false, c.before);
    await page.waitFor(`tarnwick.state === '${c.state}'`, STEP_MS, `the page to be ${c.state}`);
    const shown = await page.evaluate(`({ hidden: document.getElementById('message').hidden,
      text: document.getElementById('message').textContent })`);
    assert(!shown.hidden && c.text.test(shown.text), `the page shows ${JSON.stringify(shown)}`);
  });
}

// ---- Running them ----------------------------------------------------------------------------------
async function main() {
  if (!fs.existsSync(path.join(pageDir, 'index.html')) || !fs.existsSync(path.join(pageDir, 'tarnwick.wasm'))) {
    console.log(`SKIP: no page in ${pageDir}; scripts/test builds it (cmake --preset web)`);
    return SKIP;
  }
  const chromium = process.env.TW_CHROMIUM || '/usr/bin/chromium';
  const ctx = { notes: [] };
  ctx.note = (text) => ctx.notes.push(text);
  try {
    ctx.browser = await Browser.launch(chromium);
  } catch (e) {
    console.log(`SKIP: Chromium (${chromium}) cannot start here: ${e.message.split('\n')[0]}`);
    return SKIP;
  }
  fs.mkdirSync(outDir, { recursive: true });
  const servers = [];
  let failed = 0;
  try {
    ctx.refs = references();
    const isolated = await serve([]);
    const plain = await serve(['--no-isolation']);
    servers.push(isolated, plain);
    ctx.url = isolated.url;
    ctx.plainUrl = plain.url;
    for (const c of cases) {
      const t0 = Date.now();
      try {
        await c.fn(ctx);
        console.log(`ok    ${c.name} (${Date.now() - t0} ms)`);
      } catch (e) {
        failed++;
        console.log(`FAIL  ${c.name}: ${e.message}`);
      }
    }
  } finally {
    for (const s of servers) s.stop();
    await ctx.browser.close();
  }
  for (const n of ctx.notes) console.log(n);
  console.log(failed ? `${failed} of ${cases.length} failed` : `all ${cases.length} passed`);
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`FAIL: ${e.stack}`);
  process.exit(1);
});
