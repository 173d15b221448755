// Runs the web build of the program (the .js of preset web) under node as a
// command-line program, with the argument 0 the case names:
//
//   node --no-experimental-fetch tests/web/run_under_node.js ARGV0 PROGRAM.js ARGS...
//
// The runtime takes argument 0 from node's second argument and the program's
// arguments from the rest. With QV_FAST_CLOCK set the runtime's date moves one
// second on at every reading after the first, so that the closing pauses end
// at once, as the native build's preloaded clock does; nothing the program
// writes depends on it.
"use strict";
const path = require("path");

const [node, , argv0, program, ...args] = process.argv;
process.argv = [node, argv0, ...args];
if (process.env.QV_FAST_CLOCK) {
  let now = null;
  Date.now = () => (now = now === null ? new Date().getTime() : now + 1000);
}
require(path.resolve(program));
