// The page's side of the web host (machine/hosts/web/host_web.cpp) and the calls
// that Emscripten answers differently from a Linux file system.
mergeInto(LibraryManager.library, {
  // link(2): the page's file system has no hard links, and says so as Linux does for
  // one without (a new file is then placed by a rename).
  web_link: function (oldpath, newpath) {
    return -{{{ cDefine('EPERM') }}};
  },
});
