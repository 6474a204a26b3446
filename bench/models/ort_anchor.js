// The CPU inference anchor of bench_models_patch: one model file run by ONNX Runtime (npm's
// onnxruntime-node, which scripts/bootstrap installs into the cache) on a float NCHW input,
// with a fixed thread count. Prints one line per timed run: "run <milliseconds>".
//   node ort_anchor.js MODEL C H W THREADS RUNS
// The module is looked up in VARELO_ORT_NODE_MODULES, else the bootstrap's cache folder.
'use strict';
const path = require('path');
const os = require('os');

const [model, c, h, w, threads, runs] = process.argv.slice(2);
if (!runs) {
  console.error('usage: node ort_anchor.js MODEL C H W THREADS RUNS');
  process.exit(2);
}
const cache = process.env.VARELO_CACHE_DIR ||
              path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'varelo');
const modules = process.env.VARELO_ORT_NODE_MODULES ||
                path.join(cache, 'onnxruntime-node-1.31.1', 'node_modules');
const ort = require(path.join(modules, 'onnxruntime-node'));

async function main() {
  const session = await ort.InferenceSession.create(model, {
    intraOpNumThreads: Number(threads),
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
  });
  const dims = [1, Number(c), Number(h), Number(w)];
  const data = new Float32Array(dims.reduce((a, b) => a * b));
  // The benchmark's input pattern: mid-grey with a little structure.
  for (let i = 0; i < data.length; ++i) {
    const r = (Math.imul(i, 2654435761) >>> 24);
    data[i] = 0.25 + 0.5 * r / 255;
  }
  const feeds = {[session.inputNames[0]]: new ort.Tensor('float32', data, dims)};
  await session.run(feeds);  // warm-up
  for (let i = 0; i < Number(runs); ++i) {
    const t0 = process.hrtime.bigint();
    await session.run(feeds);
    console.log('run ' + Number(process.hrtime.bigint() - t0) / 1e6);
  }
}
main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
