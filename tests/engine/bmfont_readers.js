// bmfont_readers.js - what two BMFont readers from npm make of our files:
// parse-bmfont-xml of the XML form and parse-bmfont-ascii of the text form,
// printed as one JSON object { "xml": ..., "text": ... }.
//
//   node bmfont_readers.js NODE_MODULES PREFIX.xml PREFIX.fnt
"use strict";
const fs = require("fs");
const path = require("path");
const [modules, xmlPath, textPath] = process.argv.slice(2);
const parseXml = require(path.join(modules, "parse-bmfont-xml"));
const parseText = require(path.join(modules, "parse-bmfont-ascii"));
process.stdout.write(JSON.stringify({
  xml: parseXml(fs.readFileSync(xmlPath)),
  text: parseText(fs.readFileSync(textPath)),
}));
