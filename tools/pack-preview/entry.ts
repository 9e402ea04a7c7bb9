// The stage's engine as the preview page loads it, with three.js handed to the page so that
// the preview can build a pack on its own and list the names of its pieces.
import * as THREE from "three";
import "../../web/src/hq/main";

(window as unknown as { __previewTHREE: typeof THREE }).__previewTHREE = THREE;
