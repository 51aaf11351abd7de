import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import importPlugin from "eslint-plugin-import";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import local from "./lint/importCircles.js";
import tseslint from "typescript-eslint";

const studio = {
  files: ["**/*.{ts,tsx}"],
  languageOptions: { globals: { ...globals.browser, ...globals.node } },
  plugins: { "react-hooks": reactHooks, import: importPlugin, local },
  settings: {
    "import/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
    "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } },
    // Cycles are looked for in our own files only; parsing the packages costs seconds.
    "import/ignore": ["node_modules"],
  },
  rules: {
    "react-hooks/rules-of-hooks": "error",
    "react-hooks/exhaustive-deps": "error",
    "import/no-cycle": ["error", { ignoreExternal: true }],
    // The same, with type-only imports counted: shared types live in files of their own.
    "local/no-import-circle": ["error", { root: "src" }],
    // A leading underscore marks a parameter or binding kept for its place.
    "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_" }],
  },
};

// A source file or a function a person can hold in mind; tests may be long
// tables of cases. A file that must be longer says why where it turns this off.
const bounds = {
  files: ["src/**/*.{ts,tsx}"],
  ignores: ["**/*.test.{ts,tsx}"],
  rules: {
    "max-lines": ["error", { max: 500, skipBlankLines: true, skipComments: true }],
    "max-lines-per-function": ["error", { max: 250, skipBlankLines: true, skipComments: true }],
  },
};

const tools = { files: ["scripts/**/*.mjs", "lint/**/*.js"], languageOptions: { globals: globals.node } };

export default defineConfig(
  { ignores: ["dist/**", "node_modules/**", "public/**"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  studio,
  tools,
  bounds,
);
