// The page around the program (index.html): the installation kept in the browser's
// IndexedDB, laid out with the demo on the first visit; the program's environment;
// the end of a run when the page goes away; upload and download of the library and
// course files; the text screen. The web host's own side is web_library.js.
//
// The files live in memory (Emscripten's MEMFS) under /filledit while the page is
// open: c/ is drive C:, state/ and data/ are the XDG folders. The page stores them
// in IndexedDB, all in one transaction (whole or not at all), when a run ends and
// when files come in; on the next visit it loads them back before the program starts.
var Filledit = (function () {
  var ROOT = '/filledit';
  var DRIVE_C = ROOT + '/c';
  var STORE = 'files'; // of the database 'filledit'
  var db = null;
  var running = false;   // the program runs (started, not yet ended)
  var ended = null;      // what to do once the run has ended (upload, download)
  var course = 'DEMO';

  function $(id) { return document.getElementById(id); }

  function say(text) {
    var status = $('status');
    if (status) status.textContent = text;
  }

  // ---- Storage ----

  function makeFolders(path) {
    var parts = path.split('/').filter(Boolean), at = '';
    for (var i = 0; i < parts.length; ++i) {
      at += '/' + parts[i];
      try { FS.mkdir(at); } catch (e) { /* there already */ }
    }
  }

  function writeFile(path, data, mode, mtime) {
    makeFolders(path.substring(0, path.lastIndexOf('/')));
    FS.writeFile(path, data);
    if (mode) FS.chmod(path, mode & 4095);
    if (mtime) FS.utime(path, mtime, mtime);
  }

  // Every folder and file under `folder`, as records by their path.
  function walk(folder, records) {
    FS.readdir(folder).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var path = folder + '/' + name;
      var st = FS.stat(path);
      if (FS.isDir(st.mode)) {
        records[path] = {kind: 'dir', mode: st.mode};
        walk(path, records);
      } else if (FS.isFile(st.mode)) {
        records[path] = {kind: 'file', data: FS.readFile(path), mode: st.mode,
                         mtime: st.mtime.getTime()};
      }
    });
    return records;
  }

  // Stores every file as it is now, in one transaction: the stored installation is
  // the one in memory, whole, or (when the transaction fails) the one before. Its
  // requests are all made at once, so that it completes even when the page is going
  // away.
  function store() {
    if (!db) return Promise.resolve();
    var records = walk(ROOT, {});
    return new Promise(function (resolve, reject) {
      var tx = db.transaction(STORE, 'readwrite', {durability: 'strict'});
      var files = tx.objectStore(STORE);
      files.clear();
      for (var path in records) files.put(records[path], path);
      tx.oncomplete = function () { resolve(); };
      tx.onerror = tx.onabort = function () { reject(tx.error); };
      if (tx.commit) tx.commit();
    });
  }

  // The installation from storage (read by index.html's start, once this page holds
  // it), or on the first visit the demo (as the native tools lay it out, built into
  // the page under /demo-install). The driver file is always the page's own.
  // Stored records: {path: {kind: 'dir'|'file', data, mode, mtime}}.
  function load() {
    makeFolders(DRIVE_C);
    var kept = null;
    return filleditBoot.installation.then(function (found) {
      db = found.db;
      kept = found.folder;
      var records = found.records;
      var paths = Object.keys(records).sort();
      if (paths.length === 0) {
        copyTree('/demo-install', DRIVE_C);
        // The build's file packager leaves out empty folders: the demo's work folder,
        // where the library is made, is one.
        makeFolders(DRIVE_C + '/TALVO/WORK');
        ['state', 'data', 'home'].forEach(function (f) { makeFolders(ROOT + '/' + f); });
        store(); // while the program starts
        return;
      }
      paths.forEach(function (path) {
        var r = records[path];
        if (r.kind === 'dir') makeFolders(path);
        else writeFile(path, r.data, r.mode, r.mtime);
      });
    }).then(function () {
      writeFile(DRIVE_C + '/TALVO/VGA.DEV', FS.readFile('/demo-install/TALVO/VGA.DEV'));
      return resumeFolder(kept);
    }).then(function () {
      if (folder) $('browser-files').hidden = false;
    });
  }

  function copyTree(from, to) {
    makeFolders(to);
    FS.readdir(from).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var st = FS.stat(from + '/' + name);
      if (FS.isDir(st.mode)) copyTree(from + '/' + name, to + '/' + name);
      else writeFile(to + '/' + name, FS.readFile(from + '/' + name), 420);
    });
  }

  // ---- The run ----

  // The course from the address (?course=NAME), else the last one opened here.
  function chooseCourse() {
    var asked = new URLSearchParams(location.search).get('course');
    var last = null;
    try { last = localStorage.getItem('filledit-course'); } catch (e) {}
    var name = (asked || last || 'DEMO').toUpperCase();
    if (!/^[A-Z0-9_$~!#%&'(){}^@-]{1,8}$/.test(name)) name = 'DEMO';
    try {
      FS.stat(DRIVE_C + '/TALVO/' + name + '/' + name + '.CRS');
    } catch (e) {
      name = 'DEMO';
    }
    return name;
  }

  // The program's environment, as the native program would have it; given before
  // the runtime starts, which reads it once.
  function setEnvironment() {
    ENV['TALVO_VIDEO'] = 'web';
    ENV['TALVO_DRIVE_C'] = DRIVE_C;
    ENV['XDG_STATE_HOME'] = ROOT + '/state';
    ENV['XDG_DATA_HOME'] = ROOT + '/data';
    ENV['HOME'] = ROOT + '/home';
  }

  function drive() { return folder ? FOLDER_C : DRIVE_C; }

  function start() {
    course = folder ? folder.course : chooseCourse();
    FS.chdir(drive() + '/TALVO/' + course);
    running = true;
    say('');
    Module['callMain'](['cX' + course]);
  }

  // The run has ended (Quit, closing the page, or an error): its files are stored.
  function onEnded(status) {
    running = false;
    var done = store().then(function () {
      say(status === 0 ? 'The session has ended; every file is kept in this browser.'
                       : 'The session ended (status ' + status + '); the files are kept in this browser.');
      if (!folder) return;
      return writeBack().then(function (beside) {
        say('The session has ended; the files are saved in the folder ' + folder.handle.name +
            (beside.length ? ' (changed there meanwhile: this version is beside it as ' + beside.join(', ') + ')' : '') + '.');
      }, function (e) {
        say('The files could not be written into the folder (' + e + '); they are kept in this browser.');
      });
    }, function (e) {
      say('The files could not be stored in this browser: ' + e);
    });
    $('ended').hidden = false;
    var then = ended;
    ended = null;
    if (then) done.then(then);
  }

  // Ends the run as closing the window does (the program saves), then `after`.
  function endRun(after) {
    if (!running) {
      if (after) after();
      return;
    }
    ended = after || null;
    _web_request_close();
    if (Module['webHost']) Module['webHost'].wakeProgram();
  }

  // ---- Files in and out ----

  // The backup name of NAME.EXT, as the program's saves keep it: NAME.xBK.
  function backupName(leaf) {
    var dot = leaf.lastIndexOf('.');
    if (dot < 0) return leaf + '.BAK';
    return leaf.substring(0, dot + 1) + (leaf.charAt(dot + 1) || 'B') + 'BK';
  }

  // Puts `data` at `path` whole (written aside, then renamed over), the file that was
  // there kept as its backup.
  function placeFile(path, data) {
    var folder = path.substring(0, path.lastIndexOf('/'));
    var leaf = path.substring(path.lastIndexOf('/') + 1);
    makeFolders(folder);
    var temp = folder + '/.' + leaf + '.upload';
    FS.writeFile(temp, data);
    try {
      var old = FS.readFile(path);
      FS.writeFile(folder + '/' + backupName(leaf), old);
    } catch (e) { /* no file there yet */ }
    FS.rename(temp, path);
  }

  // Uploaded library (*.FIL: the installation's TALVO.FIL) and course files (NAME.CRS,
  // in its own folder C:\TALVO\NAME), after the run has saved; the page then starts
  // again on the last course uploaded.
  function upload(files) {
    var list = Array.prototype.slice.call(files);
    var bad = list.filter(function (f) { return !/\.(fil|crs)$/i.test(f.name); });
    if (bad.length) {
      say('Only library (.FIL) and course (.CRS) files can be opened: not ' + bad[0].name);
      return;
    }
    Promise.all(list.map(function (f) { return f.arrayBuffer(); })).then(function (buffers) {
      endRun(function () {
        if (folder) forgetFolder(); // the files come into the browser's installation
        var next = null;
        list.forEach(function (f, i) {
          var data = new Uint8Array(buffers[i]);
          var name = f.name.toUpperCase();
          if (/\.FIL$/.test(name)) {
            placeFile(DRIVE_C + '/TALVO/WORK/TALVO.FIL', data);
          } else {
            var stem = name.replace(/\.CRS$/, '').replace(/[^A-Z0-9_-]/g, '').substring(0, 8) || 'COURSE';
            placeFile(DRIVE_C + '/TALVO/' + stem + '/' + stem + '.CRS', data);
            next = stem;
          }
        });
        if (next) {
          try { localStorage.setItem('filledit-course', next); } catch (e) {}
        }
        store().then(function () { location.href = location.pathname + (next ? '?course=' + next : ''); });
      });
    });
  }

  function download(path, name) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([FS.readFile(path)], {type: 'application/octet-stream'}));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  // The library and the course as saved: the run ends (saving) first.
  function downloadFiles() {
    endRun(function () {
      var lib = drive() + '/TALVO/WORK/TALVO.FIL';
      try { FS.stat(lib); download(lib, 'TALVO.FIL'); } catch (e) {}
      download(drive() + '/TALVO/' + course + '/' + course + '.CRS', course + '.CRS');
    });
  }

  // ---- A folder of the computer, edited in place (File System Access API) ----
  //
  // The folder holds a course (NAME.CRS, the first one by name) and, when it has one,
  // the library TALVO.FIL. The run works on copies of them in a drive of its own
  // (/filledit/folder, with the page's TALVO.CFG and driver file), kept in IndexedDB
  // as the other files are; when the run ends, each file that changed goes back into
  // the folder whole (a writable file replaces the old one only when it is closed),
  // the backups the program made with them (a backup replaces the folder's, as the
  // program's own does). A file of the folder that another program
  // changed meanwhile is not written over: this version goes beside it, under the
  // next free NAME.x01 ... NAME.x99. What could not be written back before the page
  // went away is written at the next visit, first.
  var FOLDER_C = ROOT + '/folder';
  var folder = null; // {handle, course, base: {leaf: bytes as last read or written}}

  function meta(mode, action) {
    return filleditBoot.openDatabase('filledit-folder', 'meta').then(function (mdb) {
      return new Promise(function (resolve, reject) {
        var tx = mdb.transaction('meta', mode);
        var request = action(tx.objectStore('meta'));
        tx.oncomplete = function () { resolve(request && request.result); };
        tx.onerror = tx.onabort = function () { reject(tx.error); };
      });
    });
  }

  function sameBytes(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  function folderFile(handle, leaf) {
    return handle.getFileHandle(leaf).then(function (f) { return f.getFile(); })
      .then(function (f) { return f.arrayBuffer(); })
      .then(function (b) { return new Uint8Array(b); }, function () { return null; });
  }

  function sideName(leaf, n) {
    var dot = leaf.lastIndexOf('.');
    var stem = dot < 0 ? leaf : leaf.substring(0, dot);
    var letter = dot < 0 ? '0' : (leaf.charAt(dot + 1) || '0');
    return stem + '.' + letter + (n < 10 ? '0' : '') + n;
  }

  // The files of the working copy, as they go into the folder (its leaf names).
  function workingFiles() {
    var files = {};
    [FOLDER_C + '/TALVO/WORK', FOLDER_C + '/TALVO/' + folder.course].forEach(function (dir) {
      try {
        FS.readdir(dir).forEach(function (leaf) {
          if (leaf.charAt(0) === '.') return; // temporaries, . and ..
          var st = FS.stat(dir + '/' + leaf);
          if (FS.isFile(st.mode)) files[leaf] = FS.readFile(dir + '/' + leaf);
        });
      } catch (e) { /* not laid out */ }
    });
    return files;
  }

  // The folder's own name of a file, whatever its case (DOS names match in any case).
  function nameThere(leaf) {
    return (folder.names && folder.names[leaf.toUpperCase()]) || leaf;
  }

  function folderNames(handle) {
    var names = {}, entries = handle.values();
    var collect = function () {
      return entries.next().then(function (step) {
        if (step.done) return names;
        if (step.value.kind === 'file') names[step.value.name.toUpperCase()] = step.value.name;
        return collect();
      });
    };
    return collect();
  }

  function writeInto(handle, leaf, data) {
    return handle.getFileHandle(leaf, {create: true}).then(function (f) {
      return f.createWritable();
    }).then(function (w) {
      return w.write(data).then(function () { return w.close(); });
    });
  }

  // Writes back each file of the working copy that differs from what the folder was
  // known to hold; says what it did.
  function writeBack() {
    var files = workingFiles(), leaves = Object.keys(files).sort(), beside = [];
    var chain = Promise.resolve();
    leaves.forEach(function (leaf) {
      var data = files[leaf], base = folder.base[leaf];
      if (sameBytes(base, data)) return;
      chain = chain.then(function () { return folderFile(folder.handle, nameThere(leaf)); }).then(function (now) {
        if (sameBytes(now, data)) {
          folder.base[leaf] = data;
          return;
        }
        // A backup (NAME.xBK) is the one generation kept: the new one takes its place.
        var backup = /\.[^.]BK$|\.BAK$/i.test(leaf);
        if (!now || backup || sameBytes(now, base))
          return writeInto(folder.handle, nameThere(leaf), data).then(function () { folder.base[leaf] = data; });
        // Changed in the folder meanwhile: this version goes beside it.
        var n = 1;
        var next = function () {
          if (n > 99) throw new Error('every name beside ' + leaf + ' is taken');
          var side = sideName(leaf, n++);
          return folderFile(folder.handle, side).then(function (there) {
            if (there) return next();
            beside.push(side);
            return writeInto(folder.handle, side, data);
          });
        };
        return next();
      });
    });
    return chain.then(function () {
      return meta('readwrite', function (m) { return m.put(folder, 'folder'); });
    }).then(function () { return beside; });
  }

  // Reads the folder into the working copy, after writing back what an earlier visit
  // left there unwritten.
  function openFolder() {
    var pending = Object.keys(folder.base).length > 0 ? writeBack() : Promise.resolve([]);
    return pending.then(function () {
      return folderNames(folder.handle);
    }).then(function (names) {
      folder.names = names;
      folder.base = {};
      var wanted = [folder.course + '.CRS', 'TALVO.FIL'];
      return Promise.all(wanted.map(function (leaf) { return folderFile(folder.handle, nameThere(leaf)); }));
    }).then(function (found) {
      if (!found[0]) throw new Error('the folder has no ' + folder.course + '.CRS any more');
      try { FS.stat(FOLDER_C); removeTree(FOLDER_C); } catch (e) {}
      makeFolders(FOLDER_C + '/TALVO/WORK');
      writeFile(FOLDER_C + '/TALVO.CFG', FS.readFile(DRIVE_C + '/TALVO.CFG'));
      writeFile(FOLDER_C + '/TALVO/VGA.DEV', FS.readFile('/demo-install/TALVO/VGA.DEV'));
      writeFile(FOLDER_C + '/TALVO/' + folder.course + '/' + folder.course + '.CRS', found[0], 420);
      folder.base[folder.course + '.CRS'] = found[0];
      if (found[1]) {
        writeFile(FOLDER_C + '/TALVO/WORK/TALVO.FIL', found[1], 420);
        folder.base['TALVO.FIL'] = found[1];
      }
      ENV['TALVO_DRIVE_C'] = FOLDER_C;
      return meta('readwrite', function (m) { return m.put(folder, 'folder'); });
    });
  }

  function removeTree(path) {
    FS.readdir(path).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var full = path + '/' + name;
      if (FS.isDir(FS.stat(full).mode)) removeTree(full);
      else FS.unlink(full);
    });
    FS.rmdir(path);
  }

  // At start: the folder remembered from an earlier visit (`kept`, as index.html's
  // start read it), once the browser lets the page at it again (it asks on a click);
  // none: the browser's own installation.
  function resumeFolder(kept) {
    return Promise.resolve().then(function () {
      if (!kept || !kept.handle) return;
      var go = function () {
        folder = kept;
        return openFolder();
      };
      return kept.handle.queryPermission({mode: 'readwrite'}).then(function (state) {
        if (state === 'granted') return go();
        return new Promise(function (resolve, reject) {
          var button = $('folder-continue');
          button.textContent = 'Continue editing the folder ' + kept.handle.name;
          button.hidden = false;
          say('');
          button.onclick = function () {
            kept.handle.requestPermission({mode: 'readwrite'}).then(function (answer) {
              button.hidden = true;
              if (answer === 'granted') go().then(resolve, reject);
              else forgetFolder().then(resolve, reject);
            });
          };
        });
      });
    });
  }

  function forgetFolder() {
    folder = null;
    return meta('readwrite', function (m) { return m.delete('folder'); });
  }

  // "Open folder...": the run ends (saving), then the page starts again on the folder.
  function pickFolder() {
    window.showDirectoryPicker({mode: 'readwrite'}).then(function (handle) {
      var courses = [];
      var entries = handle.values();
      var collect = function () {
        return entries.next().then(function (step) {
          if (step.done) return;
          var name = step.value.name.toUpperCase();
          if (step.value.kind === 'file' && /^[A-Z0-9_$~!#%&'(){}^@-]{1,8}\.CRS$/.test(name))
            courses.push(step.value.name);
          return collect();
        });
      };
      return collect().then(function () {
        courses.sort();
        if (!courses.length) {
          say('That folder holds no course file (NAME.CRS).');
          return;
        }
        endRun(function () {
          var kept = {handle: handle, course: courses[0].replace(/\.crs$/i, '').toUpperCase(), base: {}};
          try { removeTree(FOLDER_C); } catch (e) {}
          meta('readwrite', function (m) { return m.put(kept, 'folder'); })
            .then(store).then(function () { location.href = location.pathname; });
        });
      });
    }, function () { /* the picker was cancelled */ });
  }

  // ---- The text screen (the program's standard output, ANSI sequences) ----

  var text = {rows: [], row: 0, col: 0, pending: ''};
  function clearText() {
    text.rows = [];
    for (var r = 0; r < 25; ++r) text.rows.push(new Array(81).join(' '));
    text.row = text.col = 0;
  }
  function putText(s) {
    if (!text.rows.length) clearText();
    s = text.pending + s;
    text.pending = '';
    var i = 0;
    while (i < s.length) {
      var rest = s.substring(i);
      if (/^\x1b(\[[\d;]*)?$/.test(rest)) { // a sequence not yet whole
        text.pending = rest;
        break;
      }
      var m = /^\x1b\[(\d*)(?:;(\d*))?([A-Za-z])/.exec(rest);
      if (m) {
        if (m[3] === 'J') clearText();
        else if (m[3] === 'H') {
          text.row = Math.max(0, Math.min(24, (parseInt(m[1], 10) || 1) - 1));
          text.col = Math.max(0, Math.min(79, (parseInt(m[2], 10) || 1) - 1));
        }
        i += m[0].length;
        continue;
      }
      var c = s.charAt(i++);
      if (c === '\n') { text.row = Math.min(24, text.row + 1); text.col = 0; continue; }
      if (text.col < 80) {
        var line = text.rows[text.row];
        text.rows[text.row] = line.substring(0, text.col) + c + line.substring(text.col + 1);
        ++text.col;
      }
    }
    var screen = $('text-screen');
    if (screen) screen.textContent = text.rows.join('\n');
  }

  // ---- The page ----

  function setUp() {
    $('upload').addEventListener('change', function (e) { upload(e.target.files); e.target.value = ''; });
    $('download').addEventListener('click', downloadFiles);
    $('again').addEventListener('click', function () { location.reload(); });
    if (window.showDirectoryPicker) {
      $('folder').hidden = false;
      $('folder').addEventListener('click', pickFolder);
    }
    $('browser-files').addEventListener('click', function () {
      endRun(function () { forgetFolder().then(function () { location.href = location.pathname; }); });
    });
    // Leaving the page ends the run as closing the window does: the program saves
    // and the files are stored, all before the page is gone.
    window.addEventListener('pagehide', function () { endRun(null); });
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'hidden' && !running) store();
    });
  }

  return {
    load: load, start: start, setEnvironment: setEnvironment, onEnded: onEnded, endRun: endRun, setUp: setUp,
    putText: putText, store: store, upload: upload,
  };
})();

// The program's code, compiled while filledit.js came (index.html's start).
Module['instantiateWasm'] = function (imports, receive) {
  filleditBoot.code.then(function (code) {
    return WebAssembly.instantiate(code, imports).then(function (instance) { receive(instance, code); });
  }).catch(function (e) {
    document.getElementById('status').textContent = 'The program cannot start in this browser (' + e + ').';
    abort(e);
  });
  return {};
};

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  // Standard output goes to the text screen as it is written, not a line at a time:
  // a prompt waits on a line of its own without a line end.
  TTY.default_tty_ops.put_char = function (tty, value) {
    if (value !== null) Filledit.putText(String.fromCharCode(value));
  };
  Filledit.setUp();
  Filledit.setEnvironment();
  addRunDependency('filledit-files');
  Filledit.load().then(function () {
    removeRunDependency('filledit-files');
  }, function (e) {
    document.getElementById('status').textContent =
        'The files cannot be kept in this browser (' + e + '); nothing will be saved.';
  });
});
// The program starts once the files are in place (the build does not start it itself).
Module['onRuntimeInitialized'] = function () { Filledit.start(); };
Module['printErr'] = function (s) { console.error(s); };
Module['onExit'] = function (status) { Filledit.onEnded(status); };
