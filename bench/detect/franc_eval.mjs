// franc over the evaluation set, for detect_bench: one line per sample with franc's
// answer mapped to the code it stands for in the program's language table (ISO 639-3,
// "und" for none), then "#us <length> <microseconds per detection>" for each length.
import {readFileSync} from 'node:fs'
import {franc} from 'franc'

// franc names individual languages where the table names their macrolanguage.
const toTable = {
  nob: 'nor',
  nno: 'nor',
  arb: 'ara',
  zlm: 'msa',
  zsm: 'msa',
  cmn: 'cmn'
}

const lines = readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean)
const texts = lines.map((line) => line.split('\t'))
const out = []
for (const [, , , text] of texts) {
  const code = franc(text)
  out.push(toTable[code] ?? code)
}

const rounds = 3
for (const length of [...new Set(texts.map((t) => t[1]))]) {
  const sized = texts.filter((t) => t[1] === length).map((t) => t[3])
  const start = process.hrtime.bigint()
  for (let r = 0; r < rounds; r++) for (const text of sized) franc(text)
  const elapsed = Number(process.hrtime.bigint() - start) / 1000
  out.push(`#us ${length} ${(elapsed / (rounds * sized.length)).toFixed(2)}`)
}
process.stdout.write(out.join('\n') + '\n')
