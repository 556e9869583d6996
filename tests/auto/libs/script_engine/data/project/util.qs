// Helpers of the test project.
function describe(value) {
    return String(value);
}

function failInUtil() {
    return missingHelper();
}
