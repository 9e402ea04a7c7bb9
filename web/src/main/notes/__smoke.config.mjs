import { defineConfig } from "vite";
import preact from "@preact/preset-vite";
export default defineConfig({ root: "/work/main/web", base: "./", plugins: [preact()], build: { target: "es2022", outDir: "/tmp/notes-smoke/dist", emptyOutDir: true, rollupOptions: { input: "/work/main/web/__smoke.html" } } });
