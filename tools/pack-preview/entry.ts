// The stage's engine as the preview page loads it, with three.js and the packs' kit handed to
// the page so that the preview can build a pack on its own and list the names of its pieces.
import * as THREE from "three";
import "../../web/src/hq/main";
import { makeKit } from "../../web/src/hq/kit";

const page = window as unknown as { __previewTHREE: typeof THREE; __previewKit: ReturnType<typeof makeKit> };
page.__previewTHREE = THREE;
page.__previewKit = makeKit(THREE);
