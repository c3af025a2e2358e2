// The Node build's calls that Emscripten's own library answers for its in-memory
// file systems only: here they act on the real file system (NODERAWFS), so that a
// save is the native program's, step for step: fsync(2) on the real descriptor,
// and hard links (a new file is placed by a link, which never takes a name).
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$SYSCALLS'],
  fd_sync: function (fd) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      require('fs').fsyncSync(stream.nfd);
      return 0;
    } catch (e) {
      if (typeof FS != 'undefined' && e instanceof FS.ErrnoError) return e.errno;
      return {{{ cDefine('EIO') }}};
    }
  },
  // link(2), as machine/hosts/web/web_start.cpp hands it on: 0 or -errno.
  web_link__deps: ['$ERRNO_CODES'],
  web_link: function (oldpath, newpath) {
    try {
      require('fs').linkSync(UTF8ToString(oldpath), UTF8ToString(newpath));
      return 0;
    } catch (e) {
      var code = e.code && ERRNO_CODES[e.code];
      return -(code || {{{ cDefine('EIO') }}});
    }
  },
});
