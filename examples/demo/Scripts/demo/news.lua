-- The news of the release: the content server's release replaces this module.
return { release = 1, text = 'the packaged release' }
