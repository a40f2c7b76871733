// Small number helpers that every page module shares: upper-case hex text and holding a value
// within a range.

/** `n` as upper-case hex text of at least two digits ("0C", "FF", "7E8"). */
export function hex(n) {
  return n.toString(16).toUpperCase().padStart(2, '0');
}

/** `v` held within `a` to `b`: the larger of `a` and the smaller of `b` and `v`. */
export const clamp = (v, a, b) => Math.max(a, Math.min(b, v));
