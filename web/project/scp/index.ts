// The ".scp" project file: an XML document describing the central unit as a tree of components,
// written whole and read back in part.
export * from "./dayFraction";
export * from "./read";
export * from "./write";
