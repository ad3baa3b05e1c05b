#!/usr/bin/env node
// Writes a small model file in whisper.cpp's format that the real speech tools load and run,
// for tests. With --text, the weights are designed so that greedy decoding emits one token whose
// text is the given sentence: every weight is zero except the decoder's final layer norm
// (weight 0, bias 1, so every position's output is all ones) and two rows of the token
// embedding, which makes the logits fixed: end-of-text scores highest but is suppressed at the
// first step, so the chosen token comes first and end-of-text follows it.
//
//   node make-model.mjs OUT.bin [--text "Play a chill beat"] [--state 8 | --tiny]
//
// Without --text the model holds no designed token and transcribes nothing useful. --tiny gives
// the tiny English model's dimensions (state 384, 6 heads, 4 layers each side), so the file has
// that model's header, tensors and size (about 75 MiB): what the quantize tool turns into the
// program's q5_0 file.
import { closeSync, openSync, writeSync } from "node:fs";

const args = process.argv.slice(2);
let out = null;
let text = null;
let state = 8;
let heads = 1;
let layers = 1;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--text") text = args[++i];
  else if (args[i] === "--state") state = Number(args[++i]);
  else if (args[i] === "--tiny") [state, heads, layers] = [384, 6, 4];
  else if (!out) out = args[i];
  else usage();
}
if (!out || !Number.isInteger(state) || state < 1) usage();
if (text !== null && text.length === 0) usage();

function usage() {
  process.stderr.write('usage: make-model.mjs OUT.bin [--text "sentence"] [--state N | --tiny]\n');
  process.exit(2);
}

// English-only vocabulary size: the special tokens have fixed ids below it.
const N_VOCAB = 51864;
const TOKEN_EOT = 50256;
const N_AUDIO_CTX = 1500; // the encoder always sees 30 s of mel frames
const N_TEXT_CTX = 448;
const N_MELS = 80;
const N_FFT = 201; // 1 + 400 / 2
const CHOSEN = 1; // id of the designed token; id 0 is the blank token the tools expect

// Written piece by piece: the tiny model's tensors are too large to gather first.
const fd = openSync(out, "w");
const put = (b) => {
  for (let at = 0; at < b.length; ) at += writeSync(fd, b, at);
};
const i32 = (...values) => {
  const b = Buffer.alloc(4 * values.length);
  values.forEach((v, k) => b.writeInt32LE(v, 4 * k));
  put(b);
};

// Header: magic, hyper-parameters (ftype 1: matrices in f16, which the convolutions require).
i32(0x67676d6c);
i32(N_VOCAB, N_AUDIO_CTX, state, heads, layers, N_TEXT_CTX, state, heads, layers, N_MELS, 1);

// Mel filters: zeros are enough, the designed output does not depend on the audio.
i32(N_MELS, N_FFT);
put(Buffer.alloc(4 * N_MELS * N_FFT));

// Vocabulary up to and including end-of-text; the tools add the other special tokens.
const vocab = [];
for (let id = 0; id <= TOKEN_EOT; id++) {
  if (id === 0) vocab.push(" ");
  else if (id === CHOSEN) vocab.push(text ?? "[unused]");
  else vocab.push(`[t${id}]`);
}
i32(vocab.length);
for (const word of vocab) {
  const bytes = Buffer.from(word, "utf8");
  i32(bytes.length);
  put(bytes);
}

// f16 tensors take their values as raw half-precision bit patterns.
const F16_ONE = 0x3c00;
const F16_HALF = 0x3800;

function tensor(name, dims, fill, half = false) {
  const nameBytes = Buffer.from(name, "utf8");
  i32(dims.length, nameBytes.length, half ? 1 : 0);
  i32(...dims);
  put(nameBytes);
  const count = dims.reduce((a, b) => a * b, 1);
  const values = half ? new Uint16Array(count) : new Float32Array(count);
  if (fill) fill(values);
  put(Buffer.from(values.buffer));
}
const matrix = (name, dims, fill) => tensor(name, dims, fill, true);

const s = state;
tensor("encoder.positional_embedding", [s, N_AUDIO_CTX]);
matrix("encoder.conv1.weight", [3, N_MELS, s]);
tensor("encoder.conv1.bias", [1, s]);
matrix("encoder.conv2.weight", [3, s, s]);
tensor("encoder.conv2.bias", [1, s]);
tensor("encoder.ln_post.weight", [s]);
tensor("encoder.ln_post.bias", [s]);
const block = (prefix, cross) => {
  tensor(`${prefix}.mlp_ln.weight`, [s]);
  tensor(`${prefix}.mlp_ln.bias`, [s]);
  matrix(`${prefix}.mlp.0.weight`, [s, 4 * s]);
  tensor(`${prefix}.mlp.0.bias`, [4 * s]);
  matrix(`${prefix}.mlp.2.weight`, [4 * s, s]);
  tensor(`${prefix}.mlp.2.bias`, [s]);
  const attn = (a) => {
    tensor(`${prefix}.${a}_ln.weight`, [s]);
    tensor(`${prefix}.${a}_ln.bias`, [s]);
    matrix(`${prefix}.${a}.query.weight`, [s, s]);
    tensor(`${prefix}.${a}.query.bias`, [s]);
    matrix(`${prefix}.${a}.key.weight`, [s, s]);
    matrix(`${prefix}.${a}.value.weight`, [s, s]);
    tensor(`${prefix}.${a}.value.bias`, [s]);
    matrix(`${prefix}.${a}.out.weight`, [s, s]);
    tensor(`${prefix}.${a}.out.bias`, [s]);
  };
  attn("attn");
  if (cross) attn("cross_attn");
};
for (let l = 0; l < layers; l++) block(`encoder.blocks.${l}`, false);
tensor("decoder.positional_embedding", [s, N_TEXT_CTX]);
matrix("decoder.token_embedding.weight", [s, N_VOCAB], (v) => {
  if (text === null) return;
  for (let k = 0; k < s; k++) {
    v[CHOSEN * s + k] = F16_HALF;
    v[TOKEN_EOT * s + k] = F16_ONE;
  }
});
tensor("decoder.ln.weight", [s]);
tensor("decoder.ln.bias", [s], (v) => v.fill(1.0));
for (let l = 0; l < layers; l++) block(`decoder.blocks.${l}`, true);

closeSync(fd);
