/** A number of at most two digits written with two: 5 reads "05". */
export const twoDigits = (n: number) => String(n).padStart(2, "0");
