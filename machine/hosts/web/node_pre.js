// The Node build: the program sees Node's environment (TALVO_VIDEO, TALVO_SCRIPT,
// TALVO_DRIVE_C, TCFG ...) as the native program sees its own.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
