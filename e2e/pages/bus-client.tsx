// A page of its own for the browser tests of the local-server client: the client's classes, for
// the test to drive from the page (requests go through the shell's http module).
import * as client from "../../web/client";

Object.assign(window, { client });
