// Makes the page: web/page.html with the main thread's script, and the
// worker (the programs' modules and web/worker.js) as text it starts from a
// blob, all in the one file.
//   node web/inline.js OUT VERSION LINDREL_JS [IMPORT_JS]
'use strict';
const fs = require('fs');
const path = require('path');
const [out, version, lindrelJs, importJs] = process.argv.slice(2);
const here = __dirname;
const read = (f) => fs.readFileSync(f, 'utf8');
const hasImport = importJs && fs.existsSync(importJs);

// No script may hold the text that would end its element early.
function safe(name, s) {
    if (/<\/script/i.test(s) || /<!--/.test(s)) throw new Error(name + ' holds </script or <!--');
    return s;
}
const worker = [
    '// lindrel\n' + read(lindrelJs),
    hasImport ? '// lindrel-import\n' + read(importJs) : 'var importModule = null;',
    read(path.join(here, 'worker.js')),
].join('\n;\n');
const formats = hasImport
    ? 'through lindrel-import\'s readers: PEER AT2, COSMOS, K-NET and KiK-net, ESM, SAC, WAV, mseed2ascii text, ' +
      'amplitudes at a fixed step and delimited text. miniSEED is left out here: Debian\'s libmseed is built for ' +
      'the machine, not for WebAssembly; use the command-line lindrel-import for it.'
    : 'other formats need the command-line lindrel-import.';
const html = read(path.join(here, 'page.html'))
    .replace(/@VERSION@/g, () => version)
    .replace('@FORMATS@', () => formats)
    .replace('@WORKER@', () => safe('worker', worker))
    .replace('@PAGE@', () => safe('page.js', read(path.join(here, 'page.js'))));
fs.writeFileSync(out, html);
