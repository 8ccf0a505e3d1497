// eventsource-parser over the same stream file as decoder_bench, the way a client of it
// reads a fetch body: each piece through a streaming TextDecoder, then into the parser.
//
//     node decode.mjs FILE [PIECE...]
//
// Prints per piece size: RESULT node <piece> <MB/s median of 7> <MB/s best of 7> <events> <hash>
// with the same FNV-1a 64 hash of every event's data (UTF-8) and a 0x00 byte after each.

import { readFileSync } from 'node:fs';
import { createParser } from 'eventsource-parser';

const [file, ...pieceArgs] = process.argv.slice(2);
const stream = readFileSync(file);
const pieces = pieceArgs.length > 0 ? pieceArgs.map(Number) : [1024, 16384];

const FNV_PRIME = 1099511628211n;
const MASK = (1n << 64n) - 1n;
const encoder = new TextEncoder();

function decode(piece, onData) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const parser = createParser({ onEvent: (event) => onData(event.data) });
  for (let at = 0; at < stream.length; at += piece) {
    parser.feed(decoder.decode(stream.subarray(at, at + piece), { stream: true }));
  }
  parser.feed(decoder.decode());
}

for (const piece of pieces) {
  let hash = 1469598103934665603n;
  let checked = 0;
  decode(piece, (data) => {
    checked += 1;
    for (const byte of encoder.encode(data)) hash = ((hash ^ BigInt(byte)) * FNV_PRIME) & MASK;
    hash = (hash * FNV_PRIME) & MASK;
  });
  const rates = [];
  for (let run = 0; run < 7; run += 1) {
    let events = 0;
    let length = 0;
    const start = process.hrtime.bigint();
    decode(piece, (data) => {
      events += 1;
      length += data.length;
    });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (events !== checked) process.exit(1);
    rates.push(stream.length / 1e6 / seconds);
  }
  rates.sort((a, b) => a - b);
  const median = rates[Math.floor(rates.length / 2)];
  const best = rates[rates.length - 1];
  console.log(
    `RESULT node ${piece} ${median.toFixed(1)} ${best.toFixed(1)} ${checked} ${hash.toString(16).padStart(16, '0')}`,
  );
}
