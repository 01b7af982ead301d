// Puts the npm package morvox-web together in OUT-DIR: the sources of
// web/src, the package's README and the built engine, with a package.json
// whose version, description, address and product name are the engine's
// own (read from the module, which has them from engine/product.h).
//
//   node make-package.mjs MORVOX.WASM OUT-DIR
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [wasmPath, outDir] = process.argv.slice(2);
if (!wasmPath || !outDir) {
  console.error('usage: node make-package.mjs MORVOX.WASM OUT-DIR');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const wasm = fs.readFileSync(wasmPath);
const { exports } = new WebAssembly.Instance(new WebAssembly.Module(wasm), {});
exports._initialize();
const text = (address) => {
  const bytes = new Uint8Array(exports.memory.buffer);
  let end = address;
  while (bytes[end] !== 0) ++end;
  return new TextDecoder().decode(bytes.subarray(address, end));
};
// npm wants three numbers; the product's version has two or three.
const version = text(exports.morvox_version()).split('.');
while (version.length < 3) version.push('0');

const files = ['index.js', 'index.d.ts', 'processor.js'];
const manifest = {
  name: 'morvox-web',
  version: version.join('.'),
  description: `${text(exports.morvox_description())} A Web Audio AudioWorklet node, in WebAssembly.`,
  homepage: text(exports.morvox_url()),
  type: 'module',
  main: './index.js',
  types: './index.d.ts',
  exports: {
    '.': { types: './index.d.ts', default: './index.js' },
    './processor.js': './processor.js',
    './morvox.wasm': './morvox.wasm',
  },
  files: [...files, 'morvox.wasm', 'README.md'],
  sideEffects: false,
  keywords: ['web-audio', 'audioworklet', 'webassembly', 'voice', 'effect'],
  // The product as its other front ends show it, for pages that name it.
  morvox: { name: text(exports.morvox_name()), version: text(exports.morvox_version()) },
};

fs.mkdirSync(outDir, { recursive: true });
for (const file of files) fs.copyFileSync(path.join(here, 'src', file), path.join(outDir, file));
fs.copyFileSync(path.join(here, 'README.md'), path.join(outDir, 'README.md'));
fs.writeFileSync(path.join(outDir, 'morvox.wasm'), wasm);
fs.writeFileSync(path.join(outDir, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
console.log(`morvox-web ${manifest.version} in ${outDir}`);
