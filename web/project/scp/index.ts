// The ".scp" project file: an XML document describing the central unit as a tree of components,
// written whole and read back in part. The reader (./read) loads with its own code when a file
// is first opened (editor/scpReader.ts), not with the editor's.
export * from "./dayFraction";
export * from "./write";
