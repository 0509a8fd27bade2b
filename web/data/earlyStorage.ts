// Imported first by the main page. The workspace waits for the data layer's
// storage before it draws anything, so the storage opens now (the database
// and its first reads), beside the evaluation of the interface's code,
// instead of after it in the route guard. A public note page needs none.
import { startDataStorage } from './storageStart'

if (typeof location === 'undefined' || !location.pathname.startsWith('/public/')) void startDataStorage()
