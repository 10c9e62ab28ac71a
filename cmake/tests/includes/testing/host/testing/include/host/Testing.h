// What the tests see of the host; a header of the host's name that only
// the tests may include.
