// The page around the firmware: checks that the browser can run it, starts it with the options in
// the address, draws the panel's frames on the canvas, and turns the mouse, a finger, the space bar
// and the controls into input for the virtual board. window.tarnwick describes the run (for people
// at the console and for the browser test).
'use strict';
(function () {
  const WIDTH = 800;
  const HEIGHT = 480;
  const canvas = document.getElementById('panel');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(WIDTH, HEIGHT);
  const message = document.getElementById('message');
  const virtualTime = document.getElementById('virtual-time');
  const pushButton = document.getElementById('push-button');
  const pauseButton = document.getElementById('pause');
  const speedButtons = { 1: document.getElementById('speed-1'), 4: document.getElementById('speed-4') };
  const log = [];

  const run = {
    state: 'loading', // loading, running, unsupported, ended, failed
    message: '',
    log,
    speed: 1,
    paused: false,
    framesDrawn: 0,
    virtualMs: () => (run.state === 'running' ? Module._tw_web_virtual_ms() : 0),
    frameMs: () => (run.state === 'running' ? Module._tw_web_frame_ms() : 0),
    setSpeed,
    setPaused,
    // Resolves after the next frame the canvas draws from the firmware.
    drawn: () => new Promise((resolve) => waiting.push(resolve)),
  };
  window.tarnwick = run;
  const waiting = [];

  function show(text, isError) {
    message.textContent = text;
    message.classList.toggle('error', !!isError);
    message.hidden = false;
  }

  function stop(state, text) {
    run.state = state;
    run.message = text;
    show(text, true);
    for (const b of document.querySelectorAll('#controls button')) {
      if (b.id !== 'screenshot') b.disabled = true;
    }
  }

  // ---- What the browser must offer --------------------------------------------------------------
  function missingFeature() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      return 'This page runs the firmware as WebAssembly, which this browser does not offer or has ' +
        'switched off. Use a current Chrome, Edge, Firefox or Safari with WebAssembly enabled.';
    }
    if (!window.crossOriginIsolated || typeof SharedArrayBuffer !== 'function') {
      return 'This page needs cross-origin isolation: the firmware\u2019s tasks run on WebAssembly threads, ' +
        'which share memory only in an isolated page. Serve it with scripts/web, which sends the ' +
        'Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy headers it needs.';
    }
    return '';
  }

  // ?cpu-only&touch-chip=gt911 becomes --cpu-only --touch-chip gt911.
  function argumentsFromAddress() {
    const args = [];
    for (const [key, value] of new URLSearchParams(location.search)) {
      args.push('--' + key);
      if (value !== '') args.push(value);
    }
    return args;
  }

  // ---- Frames -----------------------------------------------------------------------------------
  function draw() {
    if (run.state === 'running') {
      const p = Module._tw_web_take_frame();
      if (p !== 0) {
        image.data.set(Module.HEAPU8.subarray(p, p + WIDTH * HEIGHT * 4));
        context.putImageData(image, 0, 0);
        run.framesDrawn++;
        if (run.framesDrawn === 1) message.hidden = true;
        while (waiting.length) waiting.shift()();
      }
      virtualTime.textContent = (Module._tw_web_virtual_ms() / 1000).toFixed(3);
    }
    requestAnimationFrame(draw);
  }

  // ---- Input --------------------------------------------------------------------------------------
  const FINGER = 0, LIFT = 1, BUTTON_DOWN = 2, BUTTON_UP = 3;
  function input(kind, x, y) {
    if (run.state === 'running') Module._tw_web_input(kind, x, y);
  }

  // Display pixels, as the window front-end gives them, whatever the canvas's size on the screen.
  function panelPoint(e) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor(((e.clientX - r.left) * WIDTH) / r.width);
    const y = Math.floor(((e.clientY - r.top) * HEIGHT) / r.height);
    return [Math.min(Math.max(x, 0), WIDTH - 1), Math.min(Math.max(y, 0), HEIGHT - 1)];
  }

  let finger = null; // the pointer that is the finger
  canvas.addEventListener('pointerdown', (e) => {
    if (finger !== null || (e.pointerType === 'mouse' && e.button !== 0)) return;
    finger = e.pointerId;
    canvas.setPointerCapture(e.pointerId);
    input(FINGER, ...panelPoint(e));
    e.preventDefault();
  });
  canvas.addEventListener('pointermove', (e) => {
    if (e.pointerId === finger) input(FINGER, ...panelPoint(e));
  });
  const lift = (e) => {
    if (e.pointerId !== finger) return;
    finger = null;
    input(LIFT, 0, 0);
  };
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('pointercancel', lift);
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  const buttonHeldBy = new Set(); // 'key', 'pointer': released when the last one lets go
  function holdButton(by, down) {
    const before = buttonHeldBy.size > 0;
    if (down) buttonHeldBy.add(by); else buttonHeldBy.delete(by);
    const after = buttonHeldBy.size > 0;
    pushButton.classList.toggle('held', after);
    if (after !== before) input(after ? BUTTON_DOWN : BUTTON_UP, 0, 0);
  }
  pushButton.addEventListener('pointerdown', (e) => {
    pushButton.setPointerCapture(e.pointerId);
    holdButton('pointer', true);
  });
  for (const type of ['pointerup', 'pointercancel']) {
    pushButton.addEventListener(type, () => holdButton('pointer', false));
  }
  document.addEventListener('keydown', (e) => {
    if (e.code !== 'Space') return;
    e.preventDefault(); // neither scroll nor click a focused control
    if (!e.repeat) holdButton('key', true);
  });
  document.addEventListener('keyup', (e) => {
    if (e.code !== 'Space') return;
    e.preventDefault();
    holdButton('key', false);
  });
  // A key or pointer released outside the page must not leave the button held.
  window.addEventListener('blur', () => {
    holdButton('key', false);
    holdButton('pointer', false);
  });

  // ---- Run control --------------------------------------------------------------------------------
  function applySpeed() {
    if (run.state === 'running') Module._tw_web_set_speed(run.paused ? 0 : run.speed);
  }
  function setSpeed(speed) {
    run.speed = speed;
    for (const [s, b] of Object.entries(speedButtons)) {
      b.classList.toggle('on', Number(s) === speed);
      b.setAttribute('aria-pressed', Number(s) === speed ? 'true' : 'false');
    }
    applySpeed();
  }
  function setPaused(paused) {
    run.paused = paused;
    pauseButton.textContent = paused ? 'resume' : 'pause';
    applySpeed();
  }
  pauseButton.addEventListener('click', () => setPaused(!run.paused));
  for (const [s, b] of Object.entries(speedButtons)) b.addEventListener('click', () => setSpeed(Number(s)));

  document.getElementById('screenshot').addEventListener('click', () => {
    const ms = Math.round(run.virtualMs());
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `tarnwick-${ms}ms.png`;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
  });

  // ---- Start --------------------------------------------------------------------------------------
  const missing = missingFeature();
  if (missing) {
    stop('unsupported', missing);
    return;
  }
  window.Module = {
    twArguments: argumentsFromAddress(),
    print: (text) => { log.push(text); console.log(text); },
    printErr: (text) => { log.push(text); console.warn(text); },
    onRuntimeInitialized: () => {
      run.state = 'running';
      show('Starting the board\u2026', false);
      applySpeed();
    },
    onExit: (status) => {
      const said = log.slice(-40).join('\n');
      stop('ended', `The run ended with status ${status}.` + (said ? '\n\n' + said : ''));
    },
    onAbort: (what) => {
      const said = log.slice(-40).join('\n');
      stop('failed', `The firmware stopped: ${what}` + (said ? '\n\n' + said : ''));
    },
  };
  const script = document.createElement('script');
  script.src = 'tarnwick.js';
  script.onerror = () => stop('failed', 'tarnwick.js could not be loaded: build the page with scripts/web.');
  document.body.appendChild(script);
  requestAnimationFrame(draw);
})();
