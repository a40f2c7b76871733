// A live recording, kept compactly so that a recording of hours fits in memory: per row its time,
// and per recorded reading only what its CSV cells need, in typed arrays (numbers for numeric
// readings and their parts, an index into the reading's own list of texts for texts). Pure: it
// touches neither the document nor S, so node tests and the benchmark import it.
import { PIDS } from '../obd.js';

// Entries per chunk: 8 KB of numbers, so a short recording stays small too.
const CHUNK = 1024;

/** An append-only list of numbers in typed-array chunks: it grows without copying. */
class Column {
  constructor(Type) {
    this.Type = Type;
    this.chunks = [];
    this.length = 0;
  }

  push(x) {
    const at = this.length % CHUNK;
    if (at === 0) this.chunks.push(new this.Type(CHUNK));
    this.chunks[this.chunks.length - 1][at] = x;
    this.length += 1;
  }

  at(i) {
    return this.chunks[Math.floor(i / CHUNK)][i % CHUNK];
  }
}

/** A CSV number: the value when it is a number, NaN (an empty cell) otherwise. */
const numberOf = (x) => (typeof x === 'number' ? x : NaN);

/** Texts of one reading, each kept once; code 0 is no text, code k the k-th text. */
class Texts {
  constructor() {
    this.list = [];
    this.codes = new Map();
  }

  code(text) {
    let k = this.codes.get(text);
    if (k === undefined) {
      this.list.push(text);
      k = this.list.length;
      this.codes.set(text, k);
    }
    return k;
  }

  text(k) {
    return k ? this.list[k - 1] : undefined;
  }
}

/**
 * One recorded reading from its first row with a value on; what it keeps follows the shape of
 * that first reading: the text of a text-only reading, the numbers of every part label seen from
 * then on (each from the row it first came in), or else a number or (for coded values) a text
 * per row.
 */
class Track {
  constructor(def, sample, from) {
    this.from = from;
    this.texts = new Texts();
    if (def.textOnly) {
      this.kind = 'text';
      this.codes = new Column(Uint32Array);
    } else if (sample.parts) {
      this.kind = 'parts';
      this.parts = []; // { label, from (its first row), values }, in column order
    } else {
      this.kind = 'number';
      this.values = new Column(Float64Array);
      this.codes = null; // made when the first text comes
    }
  }

  /** Adds row `row`: the reading, or undefined when the row has none. */
  add(r, row) {
    if (this.kind === 'text') {
      this.codes.push(r?.text === undefined || r.text === null ? 0 : this.texts.code(String(r.text)));
    } else if (this.kind === 'parts') {
      if (r?.parts) this.learn(Object.keys(r.parts), row);
      for (const p of this.parts) p.values.push(numberOf(r?.parts?.[p.label]));
    } else {
      const text = typeof r?.text === 'string' ? r.text : undefined;
      if (text !== undefined && !this.codes) {
        this.codes = new Column(Uint32Array);
        for (let i = 0; i < this.values.length; i++) this.codes.push(0);
      }
      this.codes?.push(text === undefined ? 0 : this.texts.code(text));
      this.values.push(text === undefined ? numberOf(r?.value) : NaN);
    }
  }

  /**
   * Gives each part label not seen before a column from `row` on. A reading lists its parts in
   * their fixed order, so a new label goes in front of the next label of this reading that has a
   * column already, or at the end when none follows.
   */
  learn(labels, row) {
    let next = null;
    for (let k = labels.length - 1; k >= 0; k--) {
      let p = this.parts.find((q) => q.label === labels[k]);
      if (!p) {
        p = { label: labels[k], from: row, values: new Column(Float64Array) };
        this.parts.splice(next ? this.parts.indexOf(next) : this.parts.length, 0, p);
      }
      next = p;
    }
  }

  /** The row's text, or undefined. */
  text(row) {
    if (row < this.from || !this.codes) return undefined;
    return this.texts.text(this.codes.at(row - this.from));
  }

  /** The row's number (NaN for none). */
  number(row) {
    return row < this.from ? NaN : this.values.at(row - this.from);
  }

  /** The row's number of part column `p` (NaN for none). */
  part(row, p) {
    return row < p.from ? NaN : p.values.at(row - p.from);
  }
}

/** A running or stopped recording of the polling loop's rows. */
export class Recording {
  /**
   * `start`: epoch ms when it began; `pids`: the readings it keeps, the CSV's columns. A reading
   * listed twice is kept once: each track takes exactly one value per row.
   */
  constructor(start, pids) {
    this.start = start;
    this.pids = [...new Set(pids)];
    this.rows = 0; // rows recorded so far
    this.times = new Column(Float64Array);
    this.tracks = new Map(); // PID to its Track, from its first reading on
  }

  /**
   * Adds one row at `t` (epoch ms): the latest reading (`values`, PID to Reading) of each
   * recorded PID that the cycle polled (`polled`); the others have none in this row.
   */
  add(t, polled, values) {
    const row = this.rows;
    this.times.push(t);
    for (const pid of this.pids) {
      const r = polled.includes(pid) ? values.get(pid) : undefined;
      let track = this.tracks.get(pid);
      if (!track) {
        const def = PIDS.get(pid);
        if (!r || !def) continue;
        this.tracks.set(pid, (track = new Track(def, r, row)));
      }
      track.add(r, row);
    }
    this.rows = row + 1;
  }

  /** Row `i`'s time (epoch ms). */
  time(i) {
    return this.times.at(i);
  }

  /**
   * The recorded columns of `pid`: for a text-only reading one of texts; for a reading with parts
   * one per part label seen, of numbers; else one of numbers or texts. Each is
   * { label (the part label, or null), cell(row): a number (NaN for none), a text or undefined }.
   */
  columnsOf(pid) {
    const track = this.tracks.get(pid);
    // A reading never read, or one with parts none of which came, keeps one empty column.
    if (!track || (track.kind === 'parts' && !track.parts.length))
      return [{ label: null, cell: () => undefined }];
    if (track.kind === 'text') return [{ label: null, cell: (i) => track.text(i) }];
    if (track.kind === 'parts')
      return track.parts.map((p) => ({ label: p.label, cell: (i) => track.part(i, p) }));
    return [{ label: null, cell: (i) => track.text(i) ?? track.number(i) }];
  }
}
