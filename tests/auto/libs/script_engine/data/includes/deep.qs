// Nested include.
function sum(a, b) { return a + b; }
function failDeep() { return null.deep; }
