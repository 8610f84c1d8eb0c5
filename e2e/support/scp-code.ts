// The project-file code whole, its reader and its writer, for a browser test that runs it in a page
// of its own (the web interface loads the reader apart, when a file is first opened).
export * from "../../web/project/scp/index";
export { importScp } from "../../web/project/scp/read";
