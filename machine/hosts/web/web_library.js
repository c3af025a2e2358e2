// The page's side of the web host (machine/hosts/web/host_web.cpp): the canvas, the
// page's keyboard and pointer, the title, and the sleep that lets the browser run
// while the program waits. Also the calls that Emscripten answers differently from
// a Linux file system. The page itself (storage, buttons) is web_pre.js.
mergeInto(LibraryManager.library, {
  // link(2): the page's file system has no hard links, and says so as Linux does for
  // one without (a new file is then placed by a rename).
  web_link: function (oldpath, newpath) {
    return -{{{ cDefine('EPERM') }}};
  },
  // fsync(2): the files are in memory until the page stores them (web_pre.js).
  fd_sync: function (fd) {
    return 0;
  },

  $WebHost: {
    running: false,    // between the host's open and close
    wake: null,        // ends the program's sleep, while it sleeps
    canvas: null,
    context: null,
    area: null,        // the element the picture is placed in
    graphics: false,
    mouseWanted: false,
    held: false,
    swallowClickUntil: 0,
    firstFrameMs: -1,  // when the first picture was shown (performance.now())
    lastKeyMs: -1,     // main-thread time of the last key stroke
    // Wakes the program (it then runs until it sleeps again or ends).
    wakeProgram: function () {
      var wake = WebHost.wake;
      if (!wake) return;
      WebHost.wake = null;
      try {
        wake();
      } catch (e) {
        if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
      }
    },
    resize: function () {
      if (!WebHost.running) return;
      var dpr = window.devicePixelRatio || 1;
      var r = WebHost.area.getBoundingClientRect();
      _web_resize(Math.round(r.width * dpr), Math.round(r.height * dpr));
    },
    keyDown: function (e) {
      if (!WebHost.running || e.isComposing || e.metaKey) return;
      var started = performance.now();
      if (!WebHost.keyText) WebHost.keyText = _malloc(128);
      var code = WebHost.keyText, key = WebHost.keyText + 64;
      stringToUTF8(e.code || '', code, 64);
      stringToUTF8(e.key || '', key, 64);
      var answer = _web_key(code, key, e.shiftKey, e.ctrlKey, e.altKey,
                            e.getModifierState('AltGraph'), e.getModifierState('NumLock'),
                            e.repeat);
      if (answer === 2) {
        var page = document.documentElement;
        if (document.fullscreenElement) document.exitFullscreen();
        else if (page.requestFullscreen) page.requestFullscreen().catch(function () {});
      } else if (answer === 5) {
        document.exitPointerLock();
      }
      if (answer !== 0 || e.key === 'Tab' || e.key === 'Backspace') e.preventDefault();
      WebHost.wakeProgram();
      WebHost.lastKeyMs = performance.now() - started;
    },
    pointerChanged: function () {
      if (!WebHost.running) return;
      var held = document.pointerLockElement === WebHost.canvas;
      if (held === WebHost.held) return;
      WebHost.held = held;
      if (held) WebHost.swallowClickUntil = performance.now() + 300;
      _web_pointer(held);
      WebHost.showHint();
      WebHost.wakeProgram();
    },
    showHint: function () {
      var hint = document.getElementById('pointer-hint');
      if (!hint) return;
      if (WebHost.mouseWanted && WebHost.held) hint.textContent = 'Pointer held: Esc frees it';
      else if (WebHost.mouseWanted) hint.textContent = 'Click the picture to hold the pointer';
      else hint.textContent = '';
    },
    mouseMove: function (e) {
      if (!WebHost.running || !WebHost.held) return;
      var shown = WebHost.canvas.getBoundingClientRect();
      _web_motion(e.movementX | 0, e.movementY | 0, Math.max(1, Math.round(shown.width)),
                  Math.max(1, Math.round(shown.height)));
      WebHost.wakeProgram();
    },
    mouseButton: function (e) {
      if (!WebHost.running) return;
      if (!WebHost.held) {
        if (e.type === 'mousedown' && e.button === 0 && WebHost.mouseWanted) {
          var lock = WebHost.canvas.requestPointerLock();
          if (lock && lock.catch) lock.catch(function () {});
        }
        return;
      }
      e.preventDefault();
      // The click that took the pointer is the page's; the program does not see it.
      if (performance.now() < WebHost.swallowClickUntil) return;
      _web_button(e.button, e.type === 'mousedown');
      WebHost.wakeProgram();
    },
  },

  web_page_open__deps: ['$WebHost', 'web_resize', 'web_key', 'web_motion', 'web_button',
                        'web_pointer', 'malloc'],
  web_page_open: function () {
    WebHost.canvas = document.getElementById('screen');
    WebHost.area = document.getElementById('picture-area');
    WebHost.context = WebHost.canvas.getContext('2d', {alpha: false});
    window.addEventListener('keydown', WebHost.keyDown, true);
    document.addEventListener('pointerlockchange', WebHost.pointerChanged);
    document.addEventListener('mousemove', WebHost.mouseMove);
    document.addEventListener('mousedown', WebHost.mouseButton);
    document.addEventListener('mouseup', WebHost.mouseButton);
    WebHost.canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    window.addEventListener('resize', WebHost.resize);
    WebHost.running = true;
    WebHost.resize();
    Module['webHost'] = WebHost;
  },

  web_page_present__deps: ['$WebHost'],
  web_page_present: function (rgba, x, y, w, h, fbWidth, fbHeight) {
    var canvas = WebHost.canvas;
    if (canvas.width !== fbWidth || canvas.height !== fbHeight) {
      canvas.width = fbWidth;
      canvas.height = fbHeight;
    }
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4);
    WebHost.context.putImageData(new ImageData(pixels, w, h), x, y);
    if (WebHost.firstFrameMs < 0) {
      requestAnimationFrame(function () {
        WebHost.firstFrameMs = performance.now();
      });
      WebHost.firstFrameMs = 0;
    }
  },

  web_page_place__deps: ['$WebHost'],
  web_page_place: function (x, y, w, h, graphics) {
    var dpr = window.devicePixelRatio || 1;
    var style = WebHost.canvas.style;
    style.left = (x / dpr) + 'px';
    style.top = (y / dpr) + 'px';
    style.width = (w / dpr) + 'px';
    style.height = (h / dpr) + 'px';
    WebHost.graphics = !!graphics;
    WebHost.canvas.hidden = !graphics;
    var text = document.getElementById('text-screen');
    if (text) text.hidden = !!graphics;
  },

  web_page_title: function (title) {
    document.title = UTF8ToString(title);
  },

  web_page_mouse_wanted__deps: ['$WebHost'],
  web_page_mouse_wanted: function (wanted) {
    WebHost.mouseWanted = !!wanted;
    WebHost.showHint();
  },

  // F11 and Alt+Enter: the page asks for full screen in the key's own handler (a
  // browser grants it only there); nothing to do here.
  web_page_full_screen: function () {},

  web_page_screenshot: function (path) {
    var bytes = FS.readFile(UTF8ToString(path));
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
    link.download = 'filledit-' + new Date().toISOString().replace(/[:.]/g, '-') + '.png';
    link.click();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  },

  web_page_close__deps: ['$WebHost'],
  web_page_close: function () {
    WebHost.running = false;
    window.removeEventListener('keydown', WebHost.keyDown, true);
    if (document.pointerLockElement) document.exitPointerLock();
    WebHost.wake = null;
  },

  web_wait__deps: ['$WebHost'],
  web_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      var timer = 0;
      WebHost.wake = function () {
        if (timer) clearTimeout(timer);
        wakeUp();
      };
      if (ms >= 0) timer = setTimeout(WebHost.wakeProgram, ms);
    });
  },
});
