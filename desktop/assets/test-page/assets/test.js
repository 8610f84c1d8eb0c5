// The test page of C++-only builds: it shows that its module script ran.
document.documentElement.dataset.ready = "true";
