// A worker in its smallest form: one function that receives the
// configuration. Returning false asks the command to stop at once; any
// other answer lets it go on with its own follow-up steps.
(config) => {
  const found = where("node.exe");
  return !(config.stop === true && Array.isArray(found));
}
