// Puts the site together from the linked page: the script and the wasm (one with
// WebAssembly SIMD, one without for browsers that lack it) under names that carry
// their content's hash (a cache never pairs one build's script with another's wasm),
// index.html naming them with the wasms' sizes, the preview picture and the favicon
// from the title, and a .gz and .br beside each text and wasm file for servers that
// send pre-compressed files.
//   node make_site.mjs LINK_DIR INDEX_HTML PREVIEW_RGB WIDTH HEIGHT SITE_DIR [SITE_URL]
import {createHash} from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const [linkDir, indexPath, previewPath, widthText, heightText, siteDir, siteUrl = ""] =
    process.argv.slice(2);
if (!siteDir) {
  console.error("usage: node make_site.mjs LINK_DIR INDEX_HTML PREVIEW_RGB WIDTH HEIGHT " +
                "SITE_DIR [SITE_URL]");
  process.exit(2);
}
const width = Number(widthText), height = Number(heightText);

const js = fs.readFileSync(path.join(linkDir, "intro.js"));
const wasm = fs.readFileSync(path.join(linkDir, "intro.wasm"));
// The build without WebAssembly SIMD: the same script runs either wasm.
const plainWasm = fs.readFileSync(path.join(linkDir, "intro_plain.wasm"));
const plainJs = fs.readFileSync(path.join(linkDir, "intro_plain.js"), "latin1");
if (plainJs.replaceAll("intro_plain.wasm", "intro.wasm") !== js.toString("latin1")) {
  throw new Error("intro.js and intro_plain.js differ: the two builds must share a script");
}
const hash = createHash("sha256").update(js).update(wasm).update(plainWasm).digest("hex")
                 .slice(0, 10);
const names = {js: `intro.${hash}.js`, wasm: `intro.${hash}.wasm`,
               plainWasm: `intro-plain.${hash}.wasm`};

let html = fs.readFileSync(indexPath, "utf8");
const site = /const SITE = \{[^}]*\};/;
if (!site.test(html)) throw new Error(`${indexPath} has no SITE line to fill in`);
html = html.replace(site, `const SITE = {js: "${names.js}", wasm: "${names.wasm}", ` +
                          `wasmBytes: ${wasm.length}, plainWasm: "${names.plainWasm}", ` +
                          `plainWasmBytes: ${plainWasm.length}};`);
if (siteUrl) {
  // Link previews want an absolute address for the picture.
  const base = siteUrl.endsWith("/") ? siteUrl : siteUrl + "/";
  html = html.replace('content="preview.png"', `content="${base}preview.png"`);
  html = html.replace("<meta property=\"og:type\"",
                      `<meta property="og:url" content="${base}">\n<meta property="og:type"`);
}

// PNG with a CRC per chunk, one filter byte per row, deflated.
const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}
function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}
function png(w, h, rgb) {
  const rows = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; ++y) rgb.copy(rows, y * (w * 3 + 1) + 1, y * w * 3, (y + 1) * w * 3);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
                        chunk("IHDR", header), chunk("IDAT", zlib.deflateSync(rows, {level: 9})),
                        chunk("IEND", Buffer.alloc(0))]);
}

// The favicon: the title's first letters (a square as high as its bright pixels reach,
// at their left), box-filtered to 32 x 32 and brightened to full range.
const preview = fs.readFileSync(previewPath);
if (preview.length !== width * height * 3) {
  throw new Error(`${previewPath} has ${preview.length} bytes, not ${width} x ${height} RGB`);
}
let left = width, right = -1, top = height, bottom = -1;
for (let y = 0; y < height; ++y) {
  for (let x = 0; x < width; ++x) {
    const at = 3 * (y * width + x);
    if (preview[at] + preview[at + 1] + preview[at + 2] > 240) {
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
  }
}
if (right < 0) [left, right, top, bottom] = [0, width - 1, 0, height - 1];
const side = Math.max(32, Math.min(width, height, bottom - top + 1, right - left + 1));
const x0 = Math.min(left, width - side), y0 = Math.min(top, height - side);
const icon = Buffer.alloc(32 * 32 * 3);
let brightest = 1;
for (let y = 0; y < 32; ++y) {
  for (let x = 0; x < 32; ++x) {
    const sum = [0, 0, 0];
    let count = 0;
    const ys = y0 + Math.floor(y * side / 32), ye = y0 + Math.floor((y + 1) * side / 32);
    const xs = x0 + Math.floor(x * side / 32), xe = x0 + Math.floor((x + 1) * side / 32);
    for (let sy = ys; sy < Math.max(ye, ys + 1); ++sy) {
      for (let sx = xs; sx < Math.max(xe, xs + 1); ++sx) {
        for (let c = 0; c < 3; ++c) sum[c] += preview[3 * (sy * width + sx) + c];
        ++count;
      }
    }
    for (let c = 0; c < 3; ++c) {
      icon[3 * (y * 32 + x) + c] = Math.round(sum[c] / count);
      brightest = Math.max(brightest, icon[3 * (y * 32 + x) + c]);
    }
  }
}
for (let i = 0; i < icon.length; ++i) icon[i] = Math.round(icon[i] * 255 / brightest);

// Written beside the old files, which go only once the new ones are in place.
fs.mkdirSync(siteDir, {recursive: true});
const files = {
  [names.js]: js,
  [names.wasm]: wasm,
  [names.plainWasm]: plainWasm,
  "preview.png": png(width, height, preview),
  "favicon.png": png(32, 32, icon),
  "index.html": Buffer.from(html),
};
const compressed = new Set(["index.html", names.js, names.wasm, names.plainWasm]);
const wanted = new Set();
for (const [name, body] of Object.entries(files)) {
  const bodies = {[name]: body};
  if (compressed.has(name)) {
    bodies[name + ".gz"] = zlib.gzipSync(body, {level: 9});
    bodies[name + ".br"] = zlib.brotliCompressSync(body, {
      params: {[zlib.constants.BROTLI_PARAM_QUALITY]: 11,
               [zlib.constants.BROTLI_PARAM_SIZE_HINT]: body.length}});
  }
  for (const [file, data] of Object.entries(bodies)) {
    const target = path.join(siteDir, file);
    fs.writeFileSync(target + ".partial", data);
    fs.renameSync(target + ".partial", target);
    wanted.add(file);
  }
}
for (const file of fs.readdirSync(siteDir)) {
  if (!wanted.has(file)) fs.rmSync(path.join(siteDir, file), {recursive: true, force: true});
}
